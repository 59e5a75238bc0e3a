// The local service: an HTTP server on 127.0.0.1 that the page talks to, and the
// page-asset middleware that the desktop shell mounts on its own scheme.
//
// Threads: AppState is filled before the server starts and is read-only
// afterwards (quit/progress are safe to call from any thread). Each connection
// is served on a thread of its own; no exception leaves the route table (each
// route answers a throw with its neutral reply).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/router.h"
#include "http/server.h"
#include "http/types.h"
#include "spellcheck/progress.h"

namespace service {

// What the handlers need of the application object. Fixed before serving.
struct AppState {
  std::string appVer;
  std::string workPath;
  int64_t freePortNum = 0;
  // Asks the shell to quit (hops to the UI thread; returns at once).
  std::function<void()> quit;
  // The progress callback handed to every format reader (the page script bridge).
  ProgressCallback progress;
  // Origins allowed to call the service (the page's origin). A request whose
  // Origin header is present and not listed is refused with 403, as is one whose
  // Host is not 127.0.0.1:<port> or localhost:<port>.
  std::vector<std::string> allowedOrigins;
  // The static handler over the embedded page tree.
  http::Handler wwwHandler;
  // The listener bound at start-up on 127.0.0.1:freePortNum, taken over by the
  // service when it starts (empty when binding failed: the service binds then).
  std::shared_ptr<http::Listener> listener;
};

// The route table; `next` is the catch-all, answered from the request head
// alone (it takes no body).
http::Handler nativeMiddleware(const AppState& app, http::Handler next);
std::shared_ptr<http::Router> nativeRoutes(const AppState& app, http::Handler next);
// The six CORS and cache headers on every reply; OPTIONS answered 200 here.
http::Handler enableCORSAndCacheOff(http::Handler next);
// Refuses with 403 "Forbidden" (the six headers kept) a request whose Host is
// not 127.0.0.1:<port> or localhost:<port> (DNS rebinding), or whose Origin is
// present and not in app.allowedOrigins; passes every other request to `next`.
// `port` gives the port the service is bound to.
http::Handler refuseForeignCallers(const AppState& app, std::function<int64_t()> port,
                                   http::Handler next);

// The service keeps its own copy of `app` (fixed before the start).
class NativeServer {
 public:
  explicit NativeServer(const AppState& app);
  ~NativeServer();
  // Builds the handler chain and starts listening on 127.0.0.1:<port> on a
  // background thread; returns at once. A bind failure prints "Server failed: …".
  void startNativeHttpServer();
  // Graceful stop, waiting at most 5 s for running requests; prints
  // "Web Server exited properly" or "Web Server Shutdown Failed: …".
  void shutdownNativeServer();
  // For tests: blocks until the listener is bound (or failed); true when bound.
  bool WaitListening();
  // The bound port (freePortNum, or the system's pick when that is 0); 0 while not bound.
  int64_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Page assets (the shell's scheme): GET/HEAD from the embedded tree, OPTIONS
// 200, everything else 404; cache headers on every reply. `next` (the shell's
// own default handler) is never called.
http::Middleware assetCacheOffMiddleware(const AppState& app);
http::Handler assetMiddleware(const AppState& app, http::Handler next);
http::Handler enableCacheOff(http::Handler next);
void wwwStaticRequest(const AppState& app, http::ResponseWriter& w, const http::Request& r);

// The static handler over the embedded page tree (AppState::wwwHandler).
http::Handler NewWWWHandler();

}  // namespace service
