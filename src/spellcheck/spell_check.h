// SpellCheck: the spell-check job. It knows spellers only through the Speller
// interface (speller.h) that its setup makes; the online speller's client is
// naver_client.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/batch_map.h"
#include "result.h"
#include "spellcheck/job_setup.h"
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

// Starts the job on a thread of the job registry (Jobs().Start, job_registry.h)
// and returns at once.
// This is the job start the program hands to the service
// (service::SetJobStarter). Throws std::system_error when no thread can be had.
void StartSpellCheckJob(BatchMap batches, std::string uploadName, JobSetup setup,
                        ProgressCallback progress);

class JobControl;

// SpellCheckProc with a control shared with other threads (job_control.h;
// nullptr: none). A cancelled job writes every caption's row (the ones not
// checked show their own text) and reports DONE; an aborted one writes only its
// checkpoint and reports nothing more. Keeps the rows checked so far in the
// checkpoint "<uploadName>.ckpt" (checkpoint.h) while it runs and after a
// failure; with `setup.resume` it continues from a matching checkpoint at the
// first unchecked batch. Removes the checkpoint when it ends with its result.
void RunSpellCheck(BatchMap batches, std::string uploadName, JobSetup setup,
                   ProgressCallback progress, std::shared_ptr<JobControl> control);

// Test-only: replaces how the job sleeps between batches (default: it waits on
// its control, which a stop wakes; an empty function restores it). Set while no job runs; not
// synchronised.
using SleepFunction = std::function<void(std::chrono::milliseconds)>;
void SetSleepForTesting(SleepFunction sleep);

}  // namespace SpellCheck
