// The save path every writer shares: decode the payload's values, read the
// stored upload from the work folder, let the format build the corrected copy,
// and write it atomically under the output name.
//
// Stateless; any thread may call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/work_formats.h"
#include "result.h"

namespace formats {

// Builds the corrected copy's bytes from the stored upload's bytes and the
// saved values (the i-th value for the i-th counted caption). The maker owns
// the stored bytes and may let them go early (large XML exports).
using CopyMaker =
    std::function<Result<std::string>(std::string stored, std::vector<std::string> values)>;

// {"filename": outputName, "result": "OK"} once the copy is written in the work
// folder; {"result": "ERR"} otherwise, with nothing written. Names that are not
// plain file names are refused before anything is read.
SaveReply SaveCopy(const std::string& payload, const std::string& uploadName,
                   const std::string& outputName, const CopyMaker& makeCopy);

}  // namespace formats
