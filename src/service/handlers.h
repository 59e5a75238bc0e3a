// The work requests behind the local service's routes. Each handler writes its
// reply and never lets an exception escape.
#pragma once

#include "http/types.h"
#include "service/service.h"

namespace service {

void getVerReqeust(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void shutdownRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void openHomepageRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void openWorkPath(const AppState& app, http::ResponseWriter& w, const http::Request& r);

void uploadXMLRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void getResultRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void saveDataRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void getResultFileRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);

// Reviewing: where each caption plays, and the autosave of the edit fields.
void getCaptionInfoRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void saveEditsRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);
void loadEditsRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);

}  // namespace service
