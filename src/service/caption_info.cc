// POST /getCaptionInfo: each counted caption's number and where it plays, so
// the page can show it beside the caption. One entry per row of the upload's
// result file, read from the stored upload by the work type's reader; where
// the file gives no places (or they do not match the rows), the caption's
// place in the list alone.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "formats/caption_places.h"
#include "formats/conv.h"
#include "host/file_util.h"
#include "service/handlers.h"
#include "service/response.h"
#include "service/result_name.h"

namespace service {
namespace {

std::vector<formats::CaptionPlace> placesOf(const std::string& resFile,
                                            const std::string& workType) {
  const auto upload = UploadNameOf(resFile);
  if (!upload) return {};
  auto text = ConveCharset::GetUTF8bufferFile(fileUtil::WorkFilepath(*upload));
  if (!text) return {};
  return formats::CaptionPlaces(workType, *text);
}

}  // namespace

void getCaptionInfoRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  nlohmann::json out = nullptr;
  const std::string name = r.FormValue("resFile");
  auto data = fileUtil::IsPlainFileName(name) ? fileUtil::ReadFile(fileUtil::WorkFilepath(name))
                                              : Result<std::string>(Fail("bad file name"));
  nlohmann::json rows = data ? nlohmann::json::parse(*data, nullptr, false) : nlohmann::json();
  if (rows.is_array()) {
    const auto places = placesOf(name, r.FormValue("workType"));
    const bool known = places.size() == rows.size();
    out = nlohmann::json::array();
    for (size_t i = 0; i < rows.size(); ++i) {
      if (known) {
        out.push_back(
            {{"end", places[i].end}, {"num", places[i].number}, {"start", places[i].start}});
      } else {
        out.push_back({{"end", ""}, {"num", i + 1}, {"start", ""}});
      }
    }
  }
  (void)response::Body(w, out);
}

}  // namespace service
