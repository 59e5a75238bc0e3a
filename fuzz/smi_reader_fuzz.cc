// The SAMI reader over any bytes: decoding, blocks, caption places, and
// where each caption lies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/smi.h"
#include "formats/work_formats.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text =
      ConveCharset::GetUTF8buffer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  int64_t count = fuzzsupport::Count(SmiParser::ReadBatches(*text));
  if (SmiParser::CaptionPlaces(*text).size() != static_cast<size_t>(count)) {
    fuzzsupport::Fail("one caption place per counted caption", *text);
  }
  if (auto doc = SmiParser::NewSMIParser(*text)) {
    // The places a copy splices into: in the text, in order, apart.
    size_t last = 0;
    for (const auto& caption : doc->subs) {
      if (caption.textBegin < last || caption.textEnd < caption.textBegin ||
          caption.textEnd > text->size()) {
        fuzzsupport::Fail("a caption's place is out of order", *text);
      }
      last = caption.textEnd;
    }
  }
  return 0;
}
