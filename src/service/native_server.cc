#include <atomic>
#include <cstdio>

#include "http/router.h"
#include "http/server.h"
#include "service/handlers.h"
#include "service/service.h"
#include "settings.h"

namespace service {
namespace {

void setCORSAndCacheOffHeaders(http::Header& h) {
  h.Set("Access-Control-Allow-Origin", "*");
  h.Set("Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE");
  h.Set("Access-Control-Allow-Headers",
        "Accept, Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization");
  h.Set("Cache-Control", "no-cache, no-store, must-revalidate");
  h.Set("Pragma", "no-cache");
  h.Set("Expires", "0");
}

// Binds a handler of the application object to it.
http::Handler bind(const AppState& app,
                   void (*fn)(const AppState&, http::ResponseWriter&, const http::Request&)) {
  return [&app, fn](http::ResponseWriter& w, const http::Request& r) { fn(app, w, r); };
}

}  // namespace

http::Handler enableCORSAndCacheOff(http::Handler next) {
  return [next = std::move(next)](http::ResponseWriter& w, const http::Request& r) {
    setCORSAndCacheOffHeaders(w.header());
    if (r.method == "OPTIONS") {
      w.WriteHeader(200);
      return;
    }
    next(w, r);
  };
}

http::Handler refuseForeignCallers(const AppState& app, std::function<int64_t()> port,
                                   http::Handler next) {
  return [&app, port = std::move(port), next = std::move(next)](http::ResponseWriter& w,
                                                               const http::Request& r) {
    const std::string p = std::to_string(port());
    const std::string host = r.headers.Get("Host");
    bool ok = host == "127.0.0.1:" + p || http::EqualsIgnoreCase(host, "localhost:" + p);
    if (ok && r.headers.Has("Origin")) {
      const std::string origin = r.headers.Get("Origin");
      ok = false;
      for (const std::string& allowed : app.allowedOrigins) ok = ok || origin == allowed;
    }
    if (!ok) {
      setCORSAndCacheOffHeaders(w.header());
      w.header().Set("Content-Type", "text/plain; charset=utf-8");
      w.header().Set("X-Content-Type-Options", "nosniff");
      w.WriteHeader(403);
      w.Write("Forbidden\n");
      return;
    }
    next(w, r);
  };
}

http::Handler nativeMiddleware(const AppState& app, http::Handler next) {
  auto router = std::make_shared<http::Router>();
  router->Handle("GET /getVer", bind(app, getVerReqeust));
  router->Handle("GET /shutdown", bind(app, shutdownRequest));
  router->Handle("POST /uploadXML", bind(app, uploadXMLRequest));
  router->Handle("POST /getResult", bind(app, getResultRequest));
  router->Handle("POST /saveData", bind(app, saveDataRequest));
  router->Handle("GET /getResFile/{filename}", bind(app, getResultFileRequest));
  router->Handle("GET /openHomegage", bind(app, openHomepageRequest));
  router->Handle("GET /openWorkPath", bind(app, openWorkPath));
  router->Handle("/", std::move(next));
  return [router](http::ResponseWriter& w, const http::Request& r) { router->Serve(w, r); };
}

struct NativeServer::Impl {
  explicit Impl(const AppState& a) : app(a) {}
  AppState app;
  std::unique_ptr<http::LoopbackServer> server;
  // What the request threads may read of `server` while the controlling thread resets it.
  std::atomic<http::LoopbackServer*> live{nullptr};
};

NativeServer::NativeServer(const AppState& app) : impl_(std::make_unique<Impl>(app)) {}

NativeServer::~NativeServer() = default;  // the LoopbackServer stops itself, silently

void NativeServer::startNativeHttpServer() {
  if (impl_->server) return;
  Impl* impl = impl_.get();
  auto port = [impl]() -> int64_t {
    http::LoopbackServer* s = impl->live.load();
    return s ? s->port() : 0;
  };
  http::Handler handler = refuseForeignCallers(
      impl->app, port, enableCORSAndCacheOff(nativeMiddleware(impl->app, http::NotFoundHandler())));
  impl->server = std::make_unique<http::LoopbackServer>(std::move(handler));
  impl->live = impl->server.get();
  impl->server->Start(settings::kListenHost, static_cast<int>(impl->app.freePortNum),
                      [](const std::string& err) {
                        std::printf("Server failed: %s\n", err.c_str());
                        std::fflush(stdout);
                      });
}

void NativeServer::shutdownNativeServer() {
  if (!impl_->server) return;
  auto stopped = impl_->server->Shutdown(settings::kShutdownDeadline);
  if (!stopped) {
    std::printf("Web Server Shutdown Failed: %s", stopped.error().c_str());
    // Requests still running use the server and its handlers: leave them be
    // (the application is ending).
    (void)impl_->server.release();
  } else {
    std::printf("Web Server exited properly\n");
    impl_->live = nullptr;
    impl_->server.reset();
  }
  std::fflush(stdout);
}

bool NativeServer::WaitListening() { return impl_->server && impl_->server->WaitListening() != 0; }

int64_t NativeServer::port() const { return impl_->server ? impl_->server->port() : 0; }

}  // namespace service
