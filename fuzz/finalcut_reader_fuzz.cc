// The Final Cut XML reader over any bytes: decoding, the caption walk, caption
// places. Each caption's places lie in order inside the text, outside one
// another.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/finalcut.h"
#include "formats/work_formats.h"
#include "formats/xml_save.h"
#include "xml_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text =
      ConveCharset::GetUTF8buffer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  int64_t count = fuzzsupport::Count(finalcutParser::ReadBatches(*text));
  if (finalcutParser::CaptionPlaces(*text).size() != static_cast<size_t>(count)) {
    fuzzsupport::Fail("one caption place per counted caption", *text);
  }
  auto found = formats::CollectXmlCaptions(finalcutParser::FindCaptions, *text);
  if (found) {
    if (found->size() != static_cast<size_t>(count)) {
      fuzzsupport::Fail("the reader counts the captions it finds", *text);
    }
    fuzzsupport::CheckPlaces(*found, *text);
  }
  return 0;
}
