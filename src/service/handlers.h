// The work requests behind the local service's routes (the table is routes.cc).
// A handler writes its reply; should it throw, the router answers with the
// route's neutral reply instead, so no handler catches for itself.
#pragma once

#include <malloc.h>

#include "http/types.h"
#include "service/service.h"
#include "spellcheck/job_setup.h"

namespace service {

// Requests that hold whole caption files hand the freed pages back to the
// system once they are done, whichever way they end.
struct TrimOnExit {
  ~TrimOnExit() { ::malloc_trim(0); }
};

void getVerReqeust(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void shutdownRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void openHomepageRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void openWorkPath(const AppState& app, http::ResponseWriter& w, const http::Request& r);

void uploadXMLRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void getResultRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void saveDataRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void getResultFileRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);

// Long checks: how far a job is, the rows it checked, stop, continue, and
// whether an upload has an unfinished check to continue (job_requests.cc).
void getJobInfoRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void getCheckedRowsRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void cancelCheckRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void resumeCheckRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void probeUploadRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);

// The speller the page asked for (form field "speller"): "offline" is the
// Korean dictionary in the process, which needs no access key (and no
// network); anything else is the online speller, whose access key is fetched
// here. Fails when the chosen speller cannot be had, so that nothing is stored
// for a job that cannot run. upload.cc.
Result<SpellCheck::JobSetup> spellerFor(const http::Request& r);

// Reviewing: where each caption plays, and the autosave of the edit fields.
void getCaptionInfoRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void saveEditsRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void loadEditsRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);

// The user's own words for the offline speller (user_words.cc): the list, and
// a word added or removed; each reply carries the list as it is after.
void getUserWordsRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void addUserWordRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void removeUserWordRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);

}  // namespace service
