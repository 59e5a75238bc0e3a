// The work types, one row each: what the form field workType names, the
// reader, the writer, the caption places and the copy's name. The service walks
// this table; adding a format is adding a row.
//
// Readers: decoded UTF-8 text → the batches of its counted captions, or why
// the document was refused. They start nothing: the service starts the
// spell-check job on the batches.
// Writers: (save payload JSON text, stored upload name, output name) → the save
// reply {"result": "OK"|"ERR", "filename": <output name> on OK}.
//
// Stateless; any thread may call.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/batching.h"
#include "formats/caption_places.h"
#include "result.h"

namespace formats {

using SaveReply = std::map<std::string, std::string>;

using ReadFn = Result<CaptionBatches> (*)(std::string_view text);
using SaveFn = SaveReply (*)(const std::string& payload, const std::string& uploadName,
                             const std::string& outputName);
using PlacesFn = std::vector<CaptionPlace> (*)(std::string_view text);

struct WorkFormat {
  std::string_view id;     // the form field workType: "app", "fcp", "smi", "srt"
  std::string_view label;  // the choice as the page shows it
  // The corrected copy's name is the chosen file's name without its extension
  // followed by this.
  std::string_view copySuffix;
  ReadFn read;
  SaveFn save;
  PlacesFn places;
};

// Every work type, in the order the page offers them.
std::span<const WorkFormat> WorkFormats();

// The row of a work type; nullptr for an unknown one.
const WorkFormat* FindWorkFormat(std::string_view id);

}  // namespace formats

namespace SrtParser {
Result<formats::CaptionBatches> ReadBatches(std::string_view text);
formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName);
}  // namespace SrtParser

namespace SmiParser {
Result<formats::CaptionBatches> ReadBatches(std::string_view text);
formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName);
}  // namespace SmiParser

namespace premiereParser {
Result<formats::CaptionBatches> ReadBatches(std::string_view text);
formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName);
}  // namespace premiereParser

namespace finalcutParser {
Result<formats::CaptionBatches> ReadBatches(std::string_view text);
formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName);
}  // namespace finalcutParser
