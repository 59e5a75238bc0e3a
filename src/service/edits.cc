// POST /saveEdits and /loadEdits: the page's autosave of its edit fields, kept
// beside the upload in the work folder, so that work survives a reload, a
// crash or the end of the program. With "check" (the check's id, /getJobInfo)
// the edits belong to that one check, "<upload>.<check>.edits.json": another
// check of a file of the same name (other bytes, another speller) keeps its
// own. Without it, "<upload>.edits.json", one per file name.
#include <cstdint>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/file_util.h"
#include "host/json_text.h"
#include "service/handlers.h"
#include "service/response.h"
#include "service/result_name.h"

namespace service {
namespace {

// Longest fingerprint of the captions the page may store with its edits.
constexpr size_t kMaxKey = 200;

// A check's id: 16 lower-case hex digits.
bool isCheckId(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The edits file of the upload that "resFile" (the result name, "<upload>.tmp")
// belongs to, and of its check when "check" is given; empty when the name may
// not be used.
std::string editsName(const http::Request& r) {
  std::string name = r.FormValue("resFile");
  if (name.size() > kResultSuffix.size() && name.ends_with(kResultSuffix)) {
    name.resize(name.size() - kResultSuffix.size());
  }
  if (!fileUtil::IsPlainFileName(name)) return "";
  if (r.form.count("check") > 0) {
    const std::string check = r.FormValue("check");
    if (!isCheckId(check)) return "";
    name += "." + check;
  }
  name += ".edits.json";
  return fileUtil::IsPlainFileName(name) && fileUtil::NameFits(name) ? name : "";
}

}  // namespace

void saveEditsRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  const std::string name = editsName(r);
  const std::string key = r.FormValue("key");
  nlohmann::json edits = nlohmann::json::parse(r.FormValue("edits"), nullptr, false);
  bool ok = !name.empty() && key.size() <= kMaxKey && edits.is_array();
  for (const auto& text : edits) ok = ok && text.is_string();
  if (!ok) {
    (void)response::Body(w, {{"result", "ERR"}});
    return;
  }
  // When they were saved, so that the offer to restore them can say so.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  auto body =
      jsontext::Encode(nlohmann::json{{"edits", std::move(edits)}, {"key", key}, {"time", now}});
  const bool written = body && fileUtil::WriteFileAtomic(fileUtil::WorkFilepath(name), *body);
  (void)response::Body(w, {{"result", written ? "OK" : "ERR"}});
}

void loadEditsRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r) {
  nlohmann::json out{{"folder", app.workPath}};
  const std::string name = editsName(r);
  auto data = name.empty() ? Result<std::string>(Fail("bad file name"))
                           : fileUtil::ReadFile(fileUtil::WorkFilepath(name));
  if (data) {
    nlohmann::json saved = nlohmann::json::parse(*data, nullptr, false);
    if (saved.is_object() && saved.contains("edits") && saved["edits"].is_array() &&
        saved.contains("key") && saved["key"].is_string()) {
      out["edits"] = std::move(saved["edits"]);
      out["key"] = std::move(saved["key"]);
      if (saved.contains("time") && saved["time"].is_number_integer()) out["time"] = saved["time"];
    }
  }
  (void)response::Body(w, out);
}

}  // namespace service
