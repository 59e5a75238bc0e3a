// The Premiere XML reader over any bytes: decoding, the caption walk, caption
// places. The batches sent are those of the captions found, and each
// caption's places lie in order inside the text, outside one another.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/premiere.h"
#include "formats/xml_save.h"
#include "xml_fuzz_support.h"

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
  auto found = formats::CollectXmlCaptions(premiereParser::FindCaptions, *text);
  bool same = count == 0;
  if (found) {
    std::vector<std::string> captions;
    for (const auto& c : *found) captions.push_back(c.text);
    same = static_cast<int64_t>(captions.size()) == count &&
           (count == 0 || sent == formats::MakeBatches(captions));
    fuzzsupport::CheckPlaces(*found, *text);
  }
  if (!same) fuzzsupport::Fail("the reader sends the captions it finds", *text);
  return 0;
}
