// Where a download started by the page lands: the name the page suggested,
// reduced to a plain file name, made unique inside the download folder.
// No GTK here, so the rules can be tested on their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace shell {

// The last path component of `suggested` without control characters; a name
// that is empty, "." or ".." after that becomes "download".
std::string SafeDownloadName(std::string_view suggested);

// `folder`/`name` if nothing exists there, else the first free of
// "stem (1).ext", "stem (2).ext", … (the extension is the part after the last
// "." that is not the first character). `exists` is asked about full paths.
std::string UniqueDownloadPath(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& exists);

}  // namespace shell
