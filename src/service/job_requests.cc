// The requests around a long check: how far the job of an upload is
// (/getJobInfo), the rows it checked (/getCheckedRows), stopping it
// (/cancelCheck), continuing where it stopped (/resumeCheck), and whether a
// chosen file has an unfinished check to continue (/probeUpload).
//
// An upload is named as the page names its result file: `resFile`, the upload
// name followed by ".tmp".
#include <malloc.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "formats/conv.h"
#include "host/file_util.h"
#include "service/handlers.h"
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
                        {"checkedBatches", s.checkedBatches}};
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
  SpellCheck::JobStatus st;
  // A check the program ended while it ran counts as stopped by a failure.
  st.state = c->state == "cancelled" ? "cancelled" : "failed";
  st.marker = c->marker;
  st.speller = c->speller;
  st.totalCaptions = c->totalCaptions;
  st.checkedCaptions = static_cast<int64_t>(c->rows.size());
  st.totalBatches = c->totalBatches;
  st.checkedBatches = c->checkedBatches;
  return statusJSON(st);
}

// The rows the upload's check has written to its checkpoint, or null.
nlohmann::json checkedRows(const http::Request& r) {
  auto name = uploadNameOf(r);
  if (!name) return nullptr;
  auto c = SpellCheck::ReadCheckpoint(*name);
  if (!c) return nullptr;
  nlohmann::json rows = nlohmann::json::array();
  for (const SpellCheck::SpellResult& row : SpellCheck::RowsWithOriginals(*c)) {
    rows.push_back(nlohmann::json{{"origin_html", row.OriginHTML}, {"html", row.HTML}});
  }
  return nlohmann::json{{"checked", c->rows.size()}, {"rows", std::move(rows)}};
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
    count = runReader(workType, *stored, *name, setup, app.progress);
  }
  (void)response::Body(w, nlohmann::json{{"TXTCNT", std::to_string(count)}});
}

void probeUploadRequest(const AppState&, http::ResponseWriter& w, const http::Request& r) {
  bool resumable = false;
  int64_t checked = 0, total = 0;
  const http::UploadedFile* file = r.FormFile("uploadFile");
  if (file != nullptr) {
    std::string name = file->filename;
    if (auto cut = name.find_last_of("/\\"); cut != std::string::npos) name.erase(0, cut + 1);
    auto c = fileUtil::IsPlainFileName(name) ? SpellCheck::ReadCheckpoint(name)
                                             : Result<SpellCheck::Checkpoint>(Fail("bad name"));
    if (c && c->uploadDigest == SpellCheck::UploadDigest(file->content, r.FormValue("workType")) &&
        c->checkedBatches > 0 && c->checkedBatches < c->totalBatches) {
      resumable = true;
      checked = static_cast<int64_t>(c->rows.size());
      total = c->totalCaptions;
    }
  }
  (void)response::Body(
      w, nlohmann::json{
             {"resumable", resumable}, {"checkedCaptions", checked}, {"totalCaptions", total}});
}

}  // namespace service
