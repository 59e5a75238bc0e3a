// The route table of the local service: one row a route, with the longest body
// it takes and the neutral reply it gives when its handler fails. A new route is
// one new row; nothing else needs to know of it.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/json_text.h"
#include "http/router.h"
#include "http/serve_content.h"
#include "service/handlers.h"
#include "service/service.h"
#include "settings.h"

namespace service {
namespace {

using WorkHandler = void (*)(const AppState&, http::ResponseWriter&, const http::Request&);

// Whole caption files, and the autosave of every edit field of a long episode.
constexpr std::size_t kFiles = settings::kLargeBodyLimit;
// Small forms: names, a work type, a speller choice.
constexpr std::size_t kForm = settings::kSmallBodyLimit;

// The neutral replies. Nothing useful can be told to the page beyond "no
// result" in the shape it expects of the route; it shows its own message.
http::Handler emptyReply() {
  return [](http::ResponseWriter& w, const http::Request&) { w.WriteHeader(200); };
}

// A JSON value as the work requests write theirs (untyped, see response::Body),
// encoded once when the table is built.
http::Handler jsonReply(const nlohmann::json& value) {
  auto encoded = jsontext::Encode(value);
  std::string body = encoded ? std::move(*encoded) : std::string();
  return [body = std::move(body)](http::ResponseWriter& w, const http::Request&) {
    w.WriteHeader(200);
    w.Write(body);
  };
}

http::Handler notFoundReply() {
  return [](http::ResponseWriter& w, const http::Request&) {
    http::Error(w, "404 page not found", 404);
  };
}

struct Row {
  std::string_view pattern;
  WorkHandler handler;
  std::size_t maxBody;
  http::Handler onFailure;
};

std::vector<Row> routeTable(const AppState& app) {
  const nlohmann::json noCaptions{{"TXTCNT", "0"}};
  const nlohmann::json failed{{"result", "ERR"}};
  return {
      {"GET /getVer", getVerReqeust, kForm, emptyReply()},
      {"GET /shutdown", shutdownRequest, kForm, emptyReply()},
      {"POST /uploadXML", uploadXMLRequest, kFiles, jsonReply(noCaptions)},
      {"POST /getResult", getResultRequest, kForm, emptyReply()},
      {"POST /saveData", saveDataRequest, kFiles, jsonReply(failed)},
      {"GET /getResFile/{filename}", getResultFileRequest, kForm, notFoundReply()},
      {"POST /getJobInfo", getJobInfoRequest, kForm, jsonReply(nullptr)},
      {"POST /getCheckedRows", getCheckedRowsRequest, kForm, jsonReply(nullptr)},
      {"POST /cancelCheck", cancelCheckRequest, kForm, jsonReply(failed)},
      {"POST /resumeCheck", resumeCheckRequest, kForm, jsonReply(noCaptions)},
      // The chosen file itself is sent, to compare it with the checkpoint.
      {"POST /probeUpload", probeUploadRequest, kFiles,
       jsonReply({{"checkedCaptions", 0}, {"resumable", false}, {"totalCaptions", 0}})},
      {"GET /openHomegage", openHomepageRequest, kForm, emptyReply()},
      {"GET /openWorkPath", openWorkPath, kForm, emptyReply()},
      {"POST /getCaptionInfo", getCaptionInfoRequest, kForm, jsonReply(nullptr)},
      {"POST /saveEdits", saveEditsRequest, kFiles, jsonReply(failed)},
      {"POST /loadEdits", loadEditsRequest, kForm, jsonReply({{"folder", app.workPath}})},
      {"POST /getUserWords", getUserWordsRequest, kForm,
       jsonReply({{"words", nlohmann::json::array()}})},
      {"POST /addUserWord", addUserWordRequest, kForm, jsonReply(failed)},
      {"POST /removeUserWord", removeUserWordRequest, kForm, jsonReply(failed)},
  };
}

}  // namespace

std::shared_ptr<http::Router> nativeRoutes(const AppState& app, http::Handler next) {
  auto router = std::make_shared<http::Router>();
  for (Row& row : routeTable(app)) {
    WorkHandler fn = row.handler;
    router->Handle(
        row.pattern, [&app, fn](http::ResponseWriter& w, const http::Request& r) { fn(app, w, r); },
        http::RouteRules{row.maxBody, std::move(row.onFailure)});
  }
  // The catch-all takes no body: it is answered from the head alone.
  router->Handle("/", std::move(next));
  return router;
}

http::Handler nativeMiddleware(const AppState& app, http::Handler next) {
  auto router = nativeRoutes(app, std::move(next));
  return [router](http::ResponseWriter& w, const http::Request& r) { router->Serve(w, r); };
}

}  // namespace service
