// The Premiere XML reader over any bytes: decoding, the record, caption places.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/premiere.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::NoJobs();
  auto text =
      ConveCharset::GetUTF8buffer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  int64_t count = premiereParser::XMLProc(*text, "fuzz.xml", fuzzsupport::NoSpeller(), nullptr);
  if (premiereParser::CaptionPlaces(*text).size() != static_cast<size_t>(count)) {
    fuzzsupport::Fail("one caption place per counted caption", *text);
  }
  return 0;
}
