// GET /getResFile/{filename}: the corrected copy, served from the work folder
// as a static file (content type, Last-Modified, conditional and range requests).
#include <string>
#include <string_view>
#include <vector>

#include "host/file_util.h"
#include "http/serve_content.h"
#include "http/url.h"
#include "service/handlers.h"

namespace service {
namespace {

std::vector<std::string_view> splitSlash(std::string_view s) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t cut = s.find('/', start);
    if (cut == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, cut - start));
    start = cut + 1;
  }
}

}  // namespace

void getResultFileRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  // The router matched the decoded path; the name is taken from the raw
  // target, unescaped once, so an escaped "/" or ".." cannot pass as a name.
  // A malformed escape counts as an empty target.
  auto target = http::QueryUnescape(r.target);
  auto parts = splitSlash(target ? std::string_view(*target) : std::string_view());
  if (parts.size() != 3 || !fileUtil::IsPlainFileName(parts[2])) {
    http::Error(w, "bad request", 404);
    return;
  }
  http::ServeFile(w, r, fileUtil::WorkPath(), std::string(parts[2]));
}

}  // namespace service
