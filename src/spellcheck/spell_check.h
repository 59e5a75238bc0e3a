// SpellCheck: the speller client and the paced spell-check job.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "result.h"
#include "spellcheck/progress.h"

namespace SpellCheck {

// Batch number (0 … n-1, no gaps) → captions, each followed by CR LF.
using BatchMap = std::map<int64_t, std::string>;

// Runs one upload's batches through the speller and writes the result file
// "<uploadName>.tmp" in the work folder. Runs to its end on the calling thread;
// reports through `progress` from that thread. Never throws.
void SpellCheckProc(BatchMap batches, std::string uploadName, std::string passportKey,
                    ProgressCallback progress);

// Fetches the speller access key (40 bytes after "passportKey=").
Result<std::string> GetPassportKey();

// Sends one text; returns the decoded reply body.
Result<std::string> GetSpellCheck(const std::string& text, const std::string& passportKey);

}  // namespace SpellCheck
