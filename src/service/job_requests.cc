// The requests around a long check: how far the job of an upload is
// (/getJobInfo), the rows it checked (/getCheckedRows, also while it runs),
// stopping it (/cancelCheck), continuing where it stopped (/resumeCheck), and
// whether a chosen file has a check to continue or a result to reopen
// (/probeUpload).
//
// An upload is named as the page names its result file: `resFile`, the upload
// name followed by ".tmp".
#include <malloc.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "formats/conv.h"
#include "host/file_util.h"
#include "service/handlers.h"
#include "service/readers.h"
#include "service/response.h"
#include "service/result_name.h"
#include "spellcheck/checkpoint.h"
#include "spellcheck/job_registry.h"

namespace service {
namespace {

// The upload name behind `resFile`, or nothing when it names no upload.
std::optional<std::string> uploadNameOf(const http::Request& r) {
  return UploadNameOf(r.FormValue("resFile"));
}

nlohmann::json statusJSON(const SpellCheck::JobStatus& s) {
  return nlohmann::json{{"state", s.state},
                        {"marker", s.marker},
                        {"speller", s.speller},
                        {"totalCaptions", s.totalCaptions},
                        {"checkedCaptions", s.checkedCaptions},
                        {"totalBatches", s.totalBatches},
                        {"checkedBatches", s.checkedBatches},
                        {"check", s.check}};
}

// "from": a row index written in decimal; nothing when absent or not one.
std::optional<size_t> fromIndex(const http::Request& r) {
  const std::string text = r.FormValue("from");
  if (text.empty() || text.size() > 9) return std::nullopt;
  size_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

// What a checkpoint tells of its check when no job of this process ran it.
SpellCheck::JobStatus statusOf(const SpellCheck::Checkpoint& c) {
  SpellCheck::JobStatus st;
  // A check the program ended while it ran counts as stopped by a failure.
  st.state = c.state == "cancelled" || c.state == "done" ? c.state : "failed";
  st.marker = c.marker;
  st.speller = c.speller;
  st.totalCaptions = c.totalCaptions;
  st.checkedCaptions = static_cast<int64_t>(c.rows.size());
  st.totalBatches = c.totalBatches;
  st.checkedBatches = c.checkedBatches;
  st.check = SpellCheck::CheckId(c.uploadDigest, c.speller);
  return st;
}

// How far the job of the upload is, or null when `r` names no upload that has
// a job in this process or a checkpoint.
nlohmann::json jobInfo(const http::Request& r) {
  auto name = uploadNameOf(r);
  if (!name) return nullptr;
  if (auto st = SpellCheck::Jobs().Status(*name)) return statusJSON(*st);
  // No job of this name in this process: what a checkpoint left behind.
  auto c = SpellCheck::ReadCheckpoint(*name);
  if (!c) return nullptr;
  return statusJSON(statusOf(*c));
}

// Without "from": a row for every counted caption, the ones not checked with
// their own text. With "from": only the checked rows from that index on, so a
// page that follows a running check fetches each row once. Null when `r`
// names no upload with a job in this process or a checkpoint.
nlohmann::json checkedRows(const http::Request& r) {
  auto name = uploadNameOf(r);
  if (!name) return nullptr;
  const std::optional<size_t> from = fromIndex(r);
  std::optional<SpellCheck::CheckedRows> got =
      SpellCheck::Jobs().Rows(*name, from.value_or(0), !from);
  if (!got) {
    // A check of an earlier run of the program: what its checkpoint kept.
    auto c = SpellCheck::ReadCheckpoint(*name);
    if (!c) return nullptr;
    got.emplace();
    got->checked = static_cast<int64_t>(c->rows.size());
    std::vector<SpellCheck::SpellResult> all =
        from ? std::move(c->rows) : SpellCheck::RowsWithOriginals(*c);
    const size_t skip = std::min(from.value_or(0), all.size());
    got->rows.assign(std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(skip)),
                     std::make_move_iterator(all.end()));
  }
  nlohmann::json rows = nlohmann::json::array();
  for (const SpellCheck::SpellResult& row : got->rows) {
    rows.push_back(nlohmann::json{{"origin_html", row.OriginHTML}, {"html", row.HTML}});
  }
  nlohmann::json out{{"checked", got->checked}, {"rows", std::move(rows)}};
  if (from) out["from"] = *from;
  return out;
}

}  // namespace

void getJobInfoRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  (void)response::Body(w, jobInfo(r));
}

void getCheckedRowsRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  (void)response::Body(w, checkedRows(r));
}

void cancelCheckRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  auto name = uploadNameOf(r);
  const bool ok = name && SpellCheck::Jobs().Cancel(*name);
  (void)response::Body(w, nlohmann::json{{"result", ok ? "OK" : "ERR"}});
}

void resumeCheckRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r) {
  TrimOnExit trim;
  // As for an upload: without the speller nothing starts and the body is empty.
  auto speller = spellerFor(r);
  if (!speller) {
    w.WriteHeader(200);
    return;
  }
  int64_t count = 0;
  const std::string workType = r.FormValue("workType");
  auto name = uploadNameOf(r);
  Result<std::string> stored = Fail("no upload");
  if (name) stored = fileUtil::ReadFile(fileUtil::WorkFilepath(*name));
  if (stored && stored->size() >= 2) {
    SpellCheck::JobSetup setup = std::move(*speller);
    setup.resume = true;
    setup.uploadDigest = SpellCheck::UploadDigest(*stored, workType);
    ConveCharset::DecodeInPlace(*stored);
    // The failure's marker goes now, so that no one reads it as this run's result.
    fileUtil::RemoveFile(fileUtil::WorkFilepath(ResultNameOf(*name)));
    count = ReadAndStart(workType, *stored, *name, setup, app.progress);
  }
  (void)response::Body(w, nlohmann::json{{"TXTCNT", std::to_string(count)}});
}

// Whether the chosen file (these bytes, this work type, this speller) has a
// check in the work folder: "resumable" when it stopped part way, "reopen"
// with its "state" when its rows can be shown at once (the stored upload
// still holds these bytes, so saving works on them).
void probeUploadRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  bool resumable = false, reopen = false;
  int64_t checked = 0, total = 0;
  std::string state, speller;
  const http::UploadedFile* file = r.FormFile("uploadFile");
  if (file != nullptr) {
    std::string name = file->filename;
    if (auto cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
    const std::string workType = r.FormValue("workType");
    const std::string wanted = r.FormValue("speller");
    const std::string digest = SpellCheck::UploadDigest(file->content, workType);
    auto c = fileUtil::IsPlainFileName(name) ? SpellCheck::ReadCheckpoint(name)
                                             : Result<SpellCheck::Checkpoint>(Fail("bad name"));
    if (c && c->uploadDigest == digest && (wanted.empty() || wanted == c->speller)) {
      checked = static_cast<int64_t>(c->rows.size());
      total = c->totalCaptions;
      speller = c->speller;
      resumable = c->checkedBatches > 0 && c->checkedBatches < c->totalBatches;
      auto running = SpellCheck::Jobs().Status(name);
      auto stored = fileUtil::ReadFile(fileUtil::WorkFilepath(name));
      reopen = checked > 0 && !(running && running->state == "running") && stored &&
               SpellCheck::UploadDigest(*stored, workType) == digest;
      if (reopen) state = statusOf(*c).state;
    }
  }
  nlohmann::json out{{"resumable", resumable},
                     {"checkedCaptions", checked},
                     {"totalCaptions", total},
                     {"reopen", reopen},
                     {"state", state}};
  if (!speller.empty()) out["speller"] = speller;
  (void)response::Body(w, out);
}

}  // namespace service
