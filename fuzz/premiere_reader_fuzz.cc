// The Premiere XML reader over any bytes: decoding, the record, caption places.
// The reader keeps only the way to the titles; what it sends must be what the
// whole record (which the writer and the caption places read) gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/premiere.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SpellCheck::BatchMap sent;
  formats::SetJobStarter([](SpellCheck::BatchMap b, std::string, SpellCheck::JobSetup,
                            ProgressCallback) { sent = std::move(b); });
  sent.clear();
  auto text =
      ConveCharset::GetUTF8buffer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  int64_t count = premiereParser::XMLProc(*text, "fuzz.xml", fuzzsupport::NoSpeller(), nullptr);
  if (premiereParser::CaptionPlaces(*text).size() != static_cast<size_t>(count)) {
    fuzzsupport::Fail("one caption place per counted caption", *text);
  }
  auto doc = premiereParser::ReadDocument(*text);
  bool same = count == 0;
  if (doc) {
    std::vector<std::string> captions = premiereParser::Captions(*doc);
    same = static_cast<int64_t>(captions.size()) == count &&
           (count == 0 || sent == formats::MakeBatches(captions));
  }
  if (!same) {
    fuzzsupport::Fail("the reader sends the captions of the whole record", *text);
  }
  return 0;
}
