// POST /uploadXML: store the chosen file in the work folder, read it with the
// reader of its work type and start its spell-check job.
#include <malloc.h>

#include <cstdint>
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
#include "spellcheck/hunspell_speller.h"
#include "spellcheck/naver_client.h"

namespace service {
namespace {

// Browsers send a bare name, but some clients send the path they read the file
// from; only the last component names the file, whichever separator was used.
std::string lastPathComponent(const std::string& name) {
  auto cut = name.find_last_of("/\\");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

Result<SpellCheck::JobSetup> spellerFor(const http::Request& r) {
  if (r.FormValue("speller") == "offline") {
    auto dictionary = SpellCheck::FindKoreanDictionary();
    if (!dictionary) return Fail(dictionary.error());
    return SpellCheck::OfflineJobSetup();
  }
  auto key = SpellCheck::GetPassportKey();
  if (!key) return Fail(key.error());
  return SpellCheck::JobSetup(std::move(*key));
}

namespace {

// Stores the upload and starts its job; returns the caption count.
int64_t storeAndRead(const AppState& app, const http::Request& r, SpellCheck::JobSetup setup) {
  const std::string workType = r.FormValue("workType");
  const http::UploadedFile* file = r.FormFile("uploadFile");
  if (file == nullptr) return 0;
  const std::string name = lastPathComponent(file->filename);
  if (!fileUtil::IsPlainFileName(name)) return 0;
  // The job names its result file after the upload: without room for ".tmp"
  // the whole job would run and then write nothing.
  if (!fileUtil::NameFits(ResultNameOf(name))) return 0;

  const std::string path = fileUtil::WorkFilepath(name);
  fileUtil::RemoveFile(path);
  fileUtil::RemoveFile(fileUtil::WorkFilepath(ResultNameOf(name)));
  // Held once, here: the request keeps no second copy.
  std::string content = r.TakeFileContent("uploadFile");
  // The stored bytes are the uploaded bytes: decode those in memory rather than
  // reading the file straight back. A store that failed counts as unreadable.
  if (!fileUtil::WriteFileAtomic(path, content)) return 0;

  // "resume": continue an unfinished check of these very bytes (probeUpload).
  setup.resume = r.FormValue("resume") == "1";
  setup.uploadDigest = SpellCheck::UploadDigest(content, workType);
  // UTF-8 is read where it lies; bytes in another encoding are given up as
  // they are decoded, so a large upload is never held in both forms.
  if (!ConveCharset::DecodeInPlace(content)) return 0;  // an empty file
  return ReadAndStart(workType, content, name, setup, app.progress);
}

}  // namespace

void uploadXMLRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r) {
  TrimOnExit trim;
  auto setup = spellerFor(r);
  if (!setup) {
    // Without a speller no job could run: touch nothing and send an empty body.
    w.WriteHeader(200);
    return;
  }
  const int64_t count = storeAndRead(app, r, *setup);
  (void)response::Body(w, {{"TXTCNT", std::to_string(count)}});
}

}  // namespace service
