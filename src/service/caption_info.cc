// POST /getCaptionInfo: each counted caption's number and where it plays, so
// the page can show it beside the caption. One entry per counted caption (a
// row of the result list; while a check runs, or when it failed and the result
// file holds its marker, every caption of the check), read from the stored
// upload by the work type's reader; where the file gives no places (or they do
// not match the count), the caption's place in the list alone.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/caption_places.h"
#include "formats/conv.h"
#include "host/file_util.h"
#include "service/handlers.h"
#include "service/response.h"
#include "service/result_name.h"
#include "spellcheck/checkpoint.h"
#include "spellcheck/job_registry.h"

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

// How many captions the upload's check has: the result list's length, else
// what its job or its checkpoint counted; nothing when none is known.
std::optional<size_t> captionCount(const std::string& resFile) {
  auto data = fileUtil::IsPlainFileName(resFile)
                  ? fileUtil::ReadFile(fileUtil::WorkFilepath(resFile))
                  : Result<std::string>(Fail("bad file name"));
  if (data) {
    nlohmann::json rows = nlohmann::json::parse(*data, nullptr, false);
    if (rows.is_array()) return rows.size();
  }
  const auto upload = UploadNameOf(resFile);
  if (!upload) return std::nullopt;
  if (auto st = SpellCheck::Jobs().Status(*upload); st && st->totalCaptions > 0) {
    return static_cast<size_t>(st->totalCaptions);
  }
  if (auto c = SpellCheck::ReadCheckpoint(*upload); c && c->totalCaptions > 0) {
    return static_cast<size_t>(c->totalCaptions);
  }
  return std::nullopt;
}

}  // namespace

void getCaptionInfoRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  nlohmann::json out = nullptr;
  const std::string name = r.FormValue("resFile");
  if (const std::optional<size_t> count = captionCount(name)) {
    const auto places = placesOf(name, r.FormValue("workType"));
    const bool known = places.size() == *count;
    out = nlohmann::json::array();
    for (size_t i = 0; i < *count; ++i) {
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
