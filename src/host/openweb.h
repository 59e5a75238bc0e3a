// openweb: opens a URL in the user's default browser (xdg-open), without
// waiting. A failure to start the command prints its text as one line on
// standard output.
#pragma once

#include <string>
#include <vector>

#include "result.h"

namespace openweb {

void Open(const std::string& url);

// Starts `argv` detached (the child is reaped by a helper thread); used by
// Open and fileUtil::OpenPath.
Result<void> StartDetached(const std::vector<std::string>& argv);

}  // namespace openweb
