// POST /saveData: hand the edited texts to the writer of the work type, which
// writes the corrected copy into the work folder under the type's copy name.
#include <malloc.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "formats/work_formats.h"
#include "host/file_util.h"
#include "service/handlers.h"
#include "service/response.h"

namespace service {
namespace {

// The reply object, or nothing for an unknown work type (sent as null).
std::optional<formats::SaveReply> saveReply(const http::Request& r) {
  const std::string fname = r.FormValue("fname");
  const std::string payload = r.FormValue("saveData");
  const std::string workType = r.FormValue("workType");

  // "notes" has no extension: the whole name is the base.
  auto split = fileUtil::SplitFilename(fname);
  const std::string base = split ? split->stem : fname;

  if (!fileUtil::IsPlainFileName(fname)) return formats::SaveReply{{"result", "ERR"}};

  const formats::WorkFormat* format = formats::FindWorkFormat(workType);
  if (format == nullptr) return std::nullopt;
  return format->save(payload, fname, base + std::string(format->copySuffix));
}

}  // namespace

void saveDataRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  TrimOnExit trim;
  auto reply = saveReply(r);
  // std::map keeps the members in key order: "filename" before "result".
  (void)response::Body(w, reply ? nlohmann::json(*reply) : nlohmann::json(nullptr));
}

}  // namespace service
