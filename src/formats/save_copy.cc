/*
 * Runs a save as a chain of steps, each of which returns the reply as it stands, "ERR", when it
 * fails; the reply turns to "OK" only after the last step, the write, has succeeded.
 */
#include "formats/save_copy.h"

#include "formats/batching.h"
#include "host/file_util.h"

namespace formats {

SaveReply SaveCopy(const std::string& payload, const std::string& uploadName,
                   const std::string& outputName, const CopyMaker& makeCopy) {
  SaveReply reply{{"result", "ERR"}};
  if (!fileUtil::IsPlainFileName(uploadName) || !fileUtil::IsPlainFileName(outputName)) {
    return reply;
  }
  Result<std::vector<std::string>> values = ParseSaveValues(payload);
  if (!values) return reply;
  Result<std::string> stored = fileUtil::ReadFile(fileUtil::WorkFilepath(uploadName));
  if (!stored) return reply;
  // Both are handed over to spare a copy, so neither may be used after this call.
  Result<std::string> copy = makeCopy(std::move(*stored), std::move(*values));
  if (!copy) return reply;
  if (!fileUtil::WriteFileAtomic(fileUtil::WorkFilepath(outputName), *copy)) return reply;
  reply["result"] = "OK";
  reply["filename"] = outputName;
  return reply;
}

}  // namespace formats
