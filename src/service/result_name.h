// How the page names an upload: by its result file, "<upload>.tmp", the name
// the upload reply's count leads the page to ask for ("resFile").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace service {

inline constexpr std::string_view kResultSuffix = ".tmp";

// The result file's name of an upload.
std::string ResultNameOf(std::string_view upload);

// The upload behind a result file's name; nothing when `resFile` is not
// "<upload>.tmp" or the upload's name may not be used in the work folder.
std::optional<std::string> UploadNameOf(std::string_view resFile);

}  // namespace service
