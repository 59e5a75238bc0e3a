// The page's own files for the desktop shell's scheme: every reply with
// caching off, GET and HEAD from the embedded tree, everything else 404.
#include <memory>

#include "host/embed.h"
#include "http/file_server.h"
#include "http/mime.h"
#include "http/router.h"
#include "service/service.h"

namespace service {
namespace {

// Extra types for the whole process, in place before main runs, so every
// static reply (page files and downloads alike) sees them.
const bool kExtraTypesRegistered = [] {
  http::AddExtensionType(".mjs", "application/javascript");
  http::AddExtensionType(".wasm", "application/wasm");
  http::AddExtensionType(".map", "application/json");
  return true;
}();

}  // namespace

http::Handler enableCacheOff(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, const http::Request& r) {
    w.header().Set("Cache-Control", "no-cache, no-store, must-revalidate");
    w.header().Set("Pragma", "no-cache");
    w.header().Set("Expires", "0");
    if (r.method == "OPTIONS") {
      w.WriteHeader(200);
      return;
    }
    next(w, r);
  };
}

void wwwStaticRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r) {
  if (!app.wwwHandler) return http::NotFound(w, r);
  app.wwwHandler(w, r);
}

http::Handler assetMiddleware(const AppState& app, http::Handler next) {
  auto router = std::make_shared<http::Router>();
  router->Handle("GET /", [&app](http::ResponseWriter& w, const http::Request& r) {
    wwwStaticRequest(app, w, r);
  });
  router->Handle("/", std::move(next));
  return [router](http::ResponseWriter& w, const http::Request& r) { router->Serve(w, r); };
}

http::Middleware assetCacheOffMiddleware(const AppState& app) {
  return [&app](http::Handler /*the shell's own handler: never used*/) {
    return enableCacheOff(assetMiddleware(app, http::NotFoundHandler()));
  };
}

http::Handler NewWWWHandler() {
  (void)kExtraTypesRegistered;
  static const http::MemFS* tree = [] {
    std::vector<std::pair<std::string, std::string_view>> files;
    for (const embed::File& f : embed::FileSystemWWW())
      files.emplace_back(std::string(f.path), f.data);
    return new http::MemFS(std::move(files));
  }();
  return http::FileServer(*tree);
}

}  // namespace service
