/*
 * Turns parsed captions into a running job and reports how many there were. The four format
 * adapters and ReadAndStart differ only in how they reach a reader; all end in StartJob, which
 * passes the batches to the one starter shared by the whole process.
 */
#include "service/readers.h"

#include <exception>
#include <utility>

namespace service {
namespace {

// The static is built on the first call, so the starter exists, though empty, even before one is
// installed.
JobStarter& Starter() {
  static JobStarter starter;
  return starter;
}

}  // namespace

void SetJobStarter(JobStarter starter) { Starter() = std::move(starter); }

int64_t StartJob(Result<formats::CaptionBatches> read, const std::string& uploadName,
                 const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  // The error test comes first because count may be read only from a successful result. An empty
  // starter is stopped here instead of throwing std::bad_function_call.
  if (!read || read->count == 0 || !Starter()) return 0;
  try {
    Starter()(std::move(read->batches), uploadName, setup, std::move(progress));
  } catch (const std::exception&) {
    return 0;
  }
  // Only batches was moved from above, so count still holds the reader's number.
  return read->count;
}

int64_t ReadAndStart(std::string_view workType, std::string_view text,
                     const std::string& uploadName, const SpellCheck::JobSetup& setup,
                     ProgressCallback progress) {
  const formats::WorkFormat* format = formats::FindWorkFormat(workType);
  if (format == nullptr) return 0;
  return StartJob(format->read(text), uploadName, setup, std::move(progress));
}

}  // namespace service

namespace SrtParser {
int64_t SrtSUBProc(const std::string& text, const std::string& uploadName,
                   const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  return service::StartJob(ReadBatches(text), uploadName, setup, std::move(progress));
}
}  // namespace SrtParser

namespace SmiParser {
int64_t SmiSUBProc(const std::string& text, const std::string& uploadName,
                   const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  return service::StartJob(ReadBatches(text), uploadName, setup, std::move(progress));
}
}  // namespace SmiParser

namespace premiereParser {
int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  return service::StartJob(ReadBatches(text), uploadName, setup, std::move(progress));
}
}  // namespace premiereParser

namespace finalcutParser {
int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  return service::StartJob(ReadBatches(text), uploadName, setup, std::move(progress));
}
}  // namespace finalcutParser
