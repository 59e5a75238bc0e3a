// SpellCheck: the speller client and the paced spell-check job.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "result.h"
#include "spellcheck/batch_map.h"
#include "spellcheck/job_setup.h"
#include "spellcheck/jquery.h"
#include "spellcheck/progress.h"

namespace SpellCheck {

// Runs one upload's batches through the speller that `setup` names (a bare
// access key means the online speller) and writes the result file
// "<uploadName>.tmp" in the work folder: the JSON list of result rows, or one
// marker (spell_result.h). Sends one batch at a time; with a paced speller it
// pauses 500–1000 ms after each that succeeded. Reports "START" (0, n), "WORKING" after each batch
// read, and "DONE" (batches read, n) on every way out, after the result file is written. Runs to
// its end on the calling thread; reports through `progress` from that thread. Never throws.
void SpellCheckProc(BatchMap batches, std::string uploadName, JobSetup setup,
                    ProgressCallback progress);

// Starts SpellCheckProc on a detached thread of its own and returns at once.
// This is the job start the program hands to the caption readers
// (formats::SetJobStarter). Throws std::system_error when no thread can be had.
void StartSpellCheckJob(BatchMap batches, std::string uploadName, JobSetup setup,
                        ProgressCallback progress);

// Fetches the speller access key (the 40 bytes after "passportKey=" in the
// portal's search page). Errors: the client's error, "html string is empty",
// "passportKey not found", "passportKey too short".
Result<std::string> GetPassportKey();

// Sends one text; returns the reply body, decoded when its content-encoding is
// exactly "br" or "gzip". Errors: the client's error or "response decode falied ".
// Takes one request number from JQNumber() for every attempt.
Result<std::string> GetSpellCheck(const std::string& text, const std::string& passportKey);

// application/x-www-form-urlencoded escaping of a query value: A-Z a-z 0-9 - _ . ~
// stay, a space becomes "+", every other byte "%XX" with upper-case hex.
std::string QueryEscape(std::string_view text);

// The one process-wide callback-name generator, built during static
// initialisation (before main), so before any request can be served.
jqueryNumber::JqueryNumber& JQNumber();

// Test-only: replaces how the job sleeps between batches (default: the calling
// thread sleeps; an empty function restores it). Set while no job runs; not
// synchronised.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void SetSleepForTesting(SleepFunction sleep);

}  // namespace SpellCheck
