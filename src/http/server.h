// The loopback HTTP server: one Handler for every request of every method,
// over cpp-httplib. Each connection is served on a thread of its own; no time
// or size limit cuts a long upload or download; the library never compresses a
// reply nor applies Range by itself (static serving does ranges); HEAD replies
// carry the GET reply's headers and no body. A reply without Content-Type gets
// one sniffed from its body, as a browser would.
//
// Threads: Start and Shutdown from one controlling thread; the handler runs on
// the connection threads and must be safe to call concurrently.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http/types.h"
#include "result.h"

namespace http {

class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler);
  // Stops (bounded, silently) if still serving.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds host:port (0 = any free port) and serves on a background thread;
  // returns at once. When binding or serving fails, `on_failure` runs on that
  // thread with the error text ("listen tcp 127.0.0.1:80: bind: Permission denied"),
  // a bind failure before WaitListening returns.
  // A stop by Shutdown is not a failure. Call once.
  void Start(const std::string& host, int port, std::function<void(const std::string&)> on_failure);

  // Blocks until the listener is bound or has failed; the bound port, or 0.
  int WaitListening();
  // The bound port, or 0 while not (yet) bound.
  int port() const;

  // Stops listening, closes idle connections and waits for running requests,
  // at most `deadline`. Past it, gives up ("context deadline exceeded"); the
  // remaining requests finish on their own threads. Calling it again, or
  // without Start, does nothing.
  Result<void> Shutdown(std::chrono::milliseconds deadline);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace http
