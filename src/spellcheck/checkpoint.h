// SpellCheck checkpoint: the rows a job has checked so far, kept in the work
// folder as "<upload>.ckpt" beside the result file, so that a check cut short
// (by a failure, a cancel, or the program ending) can be reviewed as far as it
// went and continued where it stopped. Rewritten atomically; never half-written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "spellcheck/spell_check.h"
#include "spellcheck/spell_result.h"

namespace SpellCheck {

struct Checkpoint {
  std::string uploadDigest;   // the upload's bytes and work type (UploadDigest)
  std::string batchesDigest;  // the batch texts (BatchesDigest)
  std::string speller;        // "naver" or "offline"
  // "running" while the job goes (or when the program ended during it),
  // "failed" (with `marker`), "cancelled", or "done" (kept so that the same
  // file can be reopened without checking it again).
  std::string state = "running";
  std::string marker;
  int64_t totalBatches = 0;
  int64_t totalCaptions = 0;
  // Batches 0 … checkedBatches−1 are checked; `rows` holds their rows, one per
  // caption, in order.
  int64_t checkedBatches = 0;
  std::vector<SpellResult> rows;
  // Every batch's text, so that the captions not checked can be shown as they are.
  std::vector<std::string> texts;
};

std::string CheckpointPath(const std::string& uploadName);
Result<void> WriteCheckpoint(const std::string& uploadName, const Checkpoint& c);
Result<Checkpoint> ReadCheckpoint(const std::string& uploadName);
void RemoveCheckpoint(const std::string& uploadName);

// The captions of one batch text (each followed by CR LF).
std::vector<std::string> BatchCaptions(std::string_view text);

// A caption as markup that shows it unchanged: &, < and > escaped.
std::string EscapeCaption(std::string_view caption);
// The same, appended to `out` (no string of its own per call).
void AppendEscapedCaption(std::string& out, std::string_view caption);

// One row per counted caption: the checked rows, then for every caption not
// checked its escaped text in both members.
std::vector<SpellResult> RowsWithOriginals(const Checkpoint& c);

// Names an upload: its work type, size and a 64-bit FNV-1a hash of its bytes.
std::string UploadDigest(std::string_view bytes, std::string_view workType);
std::string BatchesDigest(const BatchMap& batches);
// Names one check: these bytes and work type (an UploadDigest) with this
// speller; 16 hex digits, or empty for an upload without a digest.
std::string CheckId(std::string_view uploadDigest, std::string_view speller);

}  // namespace SpellCheck
