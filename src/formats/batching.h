// Caption batching shared by the four format readers, and the hand-back of
// saved values shared by the four writers.
//
// Counted captions are grouped into batch texts of fewer than 300 bytes, each
// caption followed by CR LF. A reader returns its batches; the service starts
// the spell-check job on them, so this library knows nothing of the speller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/batch_map.h"
#include "result.h"
#include "settings.h"

namespace formats {

// What a reader hands back for a document it accepts: the batches of its
// counted captions and their number (0 for a document without captions).
struct CaptionBatches {
  SpellCheck::BatchMap batches;
  int64_t count = 0;
};

// Builds the batch map of the counted captions (see the limit in settings.h).
SpellCheck::BatchMap MakeBatches(const std::vector<std::string>& captions);

// The same batching one caption at a time, for readers that do not keep their
// captions: Add each counted caption in order, then Finish. Each caption goes
// straight into the batch map's one text; closing a batch only records where
// it ends.
class Batcher {
 public:
  // `expectedTextBytes`: about how many bytes the captions with their CR LFs
  // will take. Room for that much is set aside at once, so a large file's text
  // is not copied while it grows; space never written to stays address space
  // only.
  explicit Batcher(size_t expectedTextBytes);
  // Inlined into the readers' loops: a call per caption costs as much as the
  // caption's copy.
  __attribute__((always_inline)) void Add(std::string_view caption) {
    if (!Fits(caption.size())) Close();
    batches_.ExtendLastWithLineEnd(caption);
    ++count_;
  }
  int64_t count() const { return count_; }
  CaptionBatches Finish() &&;

 private:
  // The open batch is always the map's last one.
  bool Fits(size_t n) const {
    return batches_.TextSize() - openStart_ + n + 2 < settings::kBatchLimitBytes;
  }
  // Closes the open batch (even when empty: a first caption of 298 bytes or
  // more leaves an empty batch 0, which the job sends like any other).
  void Close() {
    openStart_ = batches_.TextSize();
    batches_.Append({});
  }

  SpellCheck::BatchMap batches_;
  size_t openStart_ = 0;  // where the open batch starts in the map's text
  int64_t count_ = 0;
};

// True when the text is nothing but white space as the speller sees it.
bool IsAllWhiteSpace(std::string_view text);

// A caption that is empty or only white space is passed over by reader and
// writer alike, so that the i-th saved value lands on the caption of the i-th
// result row. Answered at once for a caption whose first byte starts no white
// space, as nearly every caption's does: readers ask for every caption.
inline bool IsBlankCaption(std::string_view text) {
  if (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c > 0x20 && c != 0xC2 && c != 0xE3) return false;
  }
  return IsAllWhiteSpace(text);
}

// The sign that stands for a line break inside a caption (U+21B5).
inline constexpr std::string_view kLineBreakSign = "\xE2\x86\xB5";

// Decodes the save payload (a JSON list of {idx, value}); idx is ignored, the
// values are taken by position. Fails unless the payload is a JSON list of
// objects whose value is a text and whose idx, when present, is a number.
// A line end inside a value (CR LF, LF or CR) becomes the line-break sign.
Result<std::vector<std::string>> ParseSaveValues(const std::string& payload);

}  // namespace formats
