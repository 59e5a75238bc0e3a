/*
 * Serializes a JSON value, then escapes the finished text in one pass over its bytes.
 */
#include "host/json_text.h"

namespace jsontext {

std::string EscapeForHTML(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, because a signed char would never equal 0xE2.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      // U+2028 is E2 80 A8 in UTF-8 and U+2029 is E2 80 A9, so the third byte decides. The other
      // two bytes are then skipped.
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Result<std::string> Encode(const nlohmann::json& value) {
  try {
    return EscapeForHTML(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace jsontext
