// The SubRip reader over any bytes: decoding, cues, caption places, the
// document written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/srt.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::NoJobs();
  auto text =
      ConveCharset::GetUTF8buffer(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  int64_t count = SrtParser::SrtSUBProc(*text, "fuzz.srt", fuzzsupport::NoSpeller(), nullptr);
  // A negative count becomes a huge size_t in the cast, so it can't match the number of places and
  // fails here too.
  if (SrtParser::CaptionPlaces(*text).size() != static_cast<size_t>(count)) {
    fuzzsupport::Fail("one caption place per counted caption", *text);
  }
  // The result is dropped: this step looks only for crashes while writing back, and a document the
  // parser refuses is passed over.
  if (auto doc = SrtParser::NewSRTParser(*text)) (void)doc->GetResult();
  return 0;
}
