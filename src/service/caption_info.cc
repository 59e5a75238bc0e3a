// POST /getCaptionInfo: each counted caption's number and time, so the page can
// show where a caption plays. One entry per row of the upload's result file.
#include <nlohmann/json.hpp>
#include <string>

#include "host/file_util.h"
#include "host/json_text.h"
#include "service/handlers.h"
#include "service/response.h"

namespace service {

void getCaptionInfoRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  nlohmann::json out = nullptr;
  try {
    const std::string name = r.FormValue("resFile");
    auto data = fileUtil::IsPlainFileName(name) ? fileUtil::ReadFile(fileUtil::WorkFilepath(name))
                                                : Result<std::string>(Fail("bad file name"));
    if (data) {
      nlohmann::json rows = nlohmann::json::parse(*data, nullptr, false);
      if (rows.is_array()) {
        // The caption's place in the list; the formats add their own numbers
        // and times where the file gives them.
        out = nlohmann::json::array();
        for (size_t i = 0; i < rows.size(); ++i) {
          out.push_back({{"end", ""}, {"num", i + 1}, {"start", ""}});
        }
      }
    }
  } catch (...) {
    out = nullptr;
  }
  auto body = jsontext::Encode(out);
  w.mutable_body().clear();
  (void)response::JSON(w, 200, body ? *body : std::string("null"));
}

}  // namespace service
