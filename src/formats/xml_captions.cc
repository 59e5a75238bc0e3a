/*
 * Rewrites line ends in a caption's text by building a second string and swapping it in.
 */
#include "formats/xml_captions.h"

#include "formats/batching.h"

namespace formats {

void LineEndsToSign(std::string& text, size_t from) {
  size_t at = text.find_first_of("\r\n", from);
  if (at == std::string::npos) return;
  std::string out(text, 0, at);
  out.reserve(text.size() + 8);
  for (size_t i = at; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out.append(kLineBreakSign);
      // CR LF is one line end: skipping the LF avoids a second sign.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  text.swap(out);
}

}  // namespace formats
