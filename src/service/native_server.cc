#include <atomic>
#include <cstdio>

#include "http/router.h"
#include "http/server.h"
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

// Only the page may call: its Origin (or none) and our own address as Host.
bool callerAllowed(const AppState& app, int64_t port, const http::Request& r) {
  const std::string p = std::to_string(port);
  const std::string host = r.headers.Get("Host");
  bool ok = host == "127.0.0.1:" + p || http::EqualsIgnoreCase(host, "localhost:" + p);
  if (ok && r.headers.Has("Origin")) {
    const std::string origin = r.headers.Get("Origin");
    ok = false;
    for (const std::string& allowed : app.allowedOrigins) ok = ok || origin == allowed;
  }
  return ok;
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
    if (!callerAllowed(app, port(), r)) {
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

struct NativeServer::Impl {
  // What the handler chain reads. It is shared with the chain, so requests
  // still running after a stop that gave up keep it alive.
  struct Shared {
    explicit Shared(const AppState& a) : app(a) {}
    AppState app;
    std::atomic<http::LoopbackServer*> live{nullptr};
  };
  explicit Impl(const AppState& a) : shared(std::make_shared<Shared>(a)) {}
  std::shared_ptr<Shared> shared;
  std::unique_ptr<http::LoopbackServer> server;
};

NativeServer::NativeServer(const AppState& app) : impl_(std::make_unique<Impl>(app)) {}

NativeServer::~NativeServer() {
  if (impl_->server) impl_->shared->live = nullptr;
  // The LoopbackServer stops itself, silently, if still serving.
}

void NativeServer::startNativeHttpServer() {
  if (impl_->server) return;
  std::shared_ptr<Impl::Shared> shared = impl_->shared;
  Impl::Shared* sp = shared.get();
  auto port = [sp]() -> int64_t {
    http::LoopbackServer* s = sp->live.load();
    return s ? s->port() : 0;
  };
  std::shared_ptr<http::Router> routes = nativeRoutes(sp->app, http::NotFoundHandler());
  http::Handler chain = refuseForeignCallers(
      sp->app, port,
      enableCORSAndCacheOff(
          [routes](http::ResponseWriter& w, const http::Request& r) { routes->Serve(w, r); }));
  http::Handler handler = [shared, chain](http::ResponseWriter& w, const http::Request& r) {
    chain(w, r);
  };
  impl_->server = std::make_unique<http::LoopbackServer>(std::move(handler));
  sp->live = impl_->server.get();

  // Whatever needs no body is answered before the body is read: a foreign
  // caller, a preflight, a request whose route takes no body (the catch-all).
  // A body longer than its route takes is refused unread.
  auto admit = [shared, chain, routes, port](http::ResponseWriter& w, const http::Request& head) {
    http::Admission a;
    const http::Router::Route* route = routes->Find(head);
    if (!callerAllowed(shared->app, port(), head) || head.method == "OPTIONS" || !route ||
        route->rules.maxBody == 0) {
      chain(w, head);
      a.answered = true;
      return a;
    }
    a.maxBody = route->rules.maxBody;
    return a;
  };
  auto refuse = [](http::ResponseWriter& w, const http::Request&, int status) {
    setCORSAndCacheOffHeaders(w.header());
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    w.header().Set("X-Content-Type-Options", "nosniff");
    w.WriteHeader(status);
    w.Write(std::to_string(status) + " " + http::StatusText(status) + "\n");
  };
  impl_->server->SetAdmission(admit, refuse);
  http::Limits limits;
  limits.head = settings::kRequestHeadTimeout;
  limits.maxHead = settings::kMaxRequestHeadBytes;
  limits.idle = settings::kTransferIdleTimeout;
  limits.keepAlive = settings::kKeepAliveTimeout;
  impl_->server->SetLimits(limits);

  auto failed = [](const std::string& err) {
    std::printf("Server failed: %s\n", err.c_str());
    std::fflush(stdout);
  };
  // The listener bound at start-up keeps its port; without one, bind now.
  if (sp->app.listener && sp->app.listener->valid()) {
    impl_->server->Start(std::move(*sp->app.listener), failed);
  } else {
    impl_->server->Start(settings::kListenHost, static_cast<int>(sp->app.freePortNum), failed);
  }
}

void NativeServer::shutdownNativeServer() {
  if (!impl_->server) return;
  auto stopped = impl_->server->Shutdown(settings::kShutdownDeadline);
  if (stopped)
    std::printf("Web Server exited properly\n");
  else
    std::printf("Web Server Shutdown Failed: %s", stopped.error().c_str());
  std::fflush(stdout);
  // Requests still running past the deadline hold what they need themselves.
  impl_->shared->live = nullptr;
  impl_->server.reset();
}

bool NativeServer::WaitListening() { return impl_->server && impl_->server->WaitListening() != 0; }

int64_t NativeServer::port() const { return impl_->server ? impl_->server->port() : 0; }

}  // namespace service
