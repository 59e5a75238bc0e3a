// The small requests: version, quit, the maker's home page, the work folder.
#include "service/handlers.h"

#include <nlohmann/json.hpp>

#include "host/file_util.h"
#include "host/json_text.h"
#include "host/openweb.h"
#include "service/response.h"
#include "settings.h"

namespace service {

void getVerReqeust(const AppState& app, http::ResponseWriter& w, const http::Request&) {
  auto encoded = jsontext::Encode(nlohmann::json{{"ver", app.appVer}});
  if (!encoded) {
    (void)response::String(w, 500, encoded.error());
    return;
  }
  (void)response::JSON(w, 200, *encoded);
}

void shutdownRequest(const AppState& app, http::ResponseWriter&, const http::Request&) {
  // The quit runs apart from this request: the stop that follows waits for
  // this reply to go out.
  if (app.quit) app.quit();
}

void openHomepageRequest(const AppState&, http::ResponseWriter&, const http::Request&) {
  openweb::Open(std::string("http://") + settings::kHomepageHost);
}

void openWorkPath(const AppState& app, http::ResponseWriter&, const http::Request&) {
  (void)fileUtil::OpenPath(app.workPath);
}

}  // namespace service
