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
#include "formats/work_formats.h"
#include "formats/xml_save.h"
#include "xml_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text =
      ConveCharset::GetUTF8buffer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  auto read = premiereParser::ReadBatches(*text);
  const int64_t count = fuzzsupport::Count(read);
  const SpellCheck::BatchMap sent = read ? std::move(read->batches) : SpellCheck::BatchMap();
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
