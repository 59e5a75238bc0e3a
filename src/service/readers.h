// Reading an upload's captions and starting its spell-check job. The format
// readers only return batches; this is where the job is started on them, so
// the format library knows nothing of the speller.
//
// The four readers keep the names and arguments the work requests call them
// by, as thin adapters over the work-type table (formats/work_formats.h):
// (decoded UTF-8 text, upload name, speller setup or bare access key,
// progress callback) → caption count; a count above 0 means a job was started
// and the call returned without waiting for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formats/work_formats.h"
#include "host/batch_map.h"
#include "result.h"
#include "spellcheck/job_setup.h"
#include "spellcheck/progress.h"

namespace service {

// Starts a job: (batches, upload name, speller setup, progress callback).
using JobStarter =
    std::function<void(SpellCheck::BatchMap, std::string, SpellCheck::JobSetup, ProgressCallback)>;

// The starter the readers' adapters use. The program installs
// SpellCheck::StartSpellCheckJob here before it serves requests (jobs then run
// on threads the job registry owns and joins); tests install their own to
// watch what is started. With none installed (or an empty one) no job can
// start, and a reader returns 0 as for a file without captions. Set before any
// request is served; not synchronised.
void SetJobStarter(JobStarter starter);

// Starts the job on what a reader returned when it found a caption; the
// caption count, 0 when the document was refused, held no caption or no job
// could start (no thread to be had: nothing would report progress, so the
// upload must not announce captions).
int64_t StartJob(Result<formats::CaptionBatches> read, const std::string& uploadName,
                 const SpellCheck::JobSetup& setup, ProgressCallback progress);

// The reader of the work type, with its job started (0 for an unknown type).
int64_t ReadAndStart(std::string_view workType, std::string_view text,
                     const std::string& uploadName, const SpellCheck::JobSetup& setup,
                     ProgressCallback progress);

}  // namespace service

namespace SrtParser {
int64_t SrtSUBProc(const std::string& text, const std::string& uploadName,
                   const SpellCheck::JobSetup& setup, ProgressCallback progress);
}
namespace SmiParser {
int64_t SmiSUBProc(const std::string& text, const std::string& uploadName,
                   const SpellCheck::JobSetup& setup, ProgressCallback progress);
}
namespace premiereParser {
int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress);
}
namespace finalcutParser {
int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress);
}
