// The entry points of the four caption formats, as the work requests call them.
// Readers: (decoded UTF-8 text, upload name, speller setup or access key,
// progress callback) → caption count; a count above 0 means a spell-check job
// was started.
// Writers: (save payload JSON text, stored upload name, output name) → the save
// reply {"result": "OK"|"ERR", "filename": <output name> on OK}.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "spellcheck/job_setup.h"
#include "spellcheck/progress.h"

namespace formats {
using SaveReply = std::map<std::string, std::string>;
}

namespace SrtParser {
int64_t SrtSUBProc(const std::string& text, const std::string& uploadName,
                   const SpellCheck::JobSetup& setup, ProgressCallback progress);
formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName);
}  // namespace SrtParser

namespace SmiParser {
int64_t SmiSUBProc(const std::string& text, const std::string& uploadName,
                   const SpellCheck::JobSetup& setup, ProgressCallback progress);
formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName);
}  // namespace SmiParser

namespace premiereParser {
int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress);
formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName);
}  // namespace premiereParser

namespace finalcutParser {
int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress);
formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName);
}  // namespace finalcutParser
