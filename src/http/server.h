// The loopback HTTP server: one Handler for every request of every method,
// over cpp-httplib. Each connection is served on a thread of its own; the
// library never compresses a reply nor applies Range by itself (static serving
// does ranges); HEAD replies carry the GET reply's headers and no body. A reply
// without Content-Type gets one sniffed from its body, as a browser would.
//
// Stray clients cost little: a request head must arrive whole within
// `Limits::head` and hold at most `Limits::maxHead` bytes; after it, a body or
// a reply may pause at most `Limits::idle` between two pieces, so a long
// transfer that keeps moving is never cut. A request with neither Content-Length nor
// Transfer-Encoding has an empty body and is answered at once. The admission check sees every
// request head before its body is read: it may answer at once (the body is then never read and the
// connection closes after the reply) or cap the body's length.
//
// Threads: Start and Shutdown from one controlling thread; the handler runs on
// the connection threads and must be safe to call concurrently.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "http/types.h"
#include "result.h"

namespace http {

// The reason phrase of the statuses the server itself refuses with (400, 413,
// 501); "Error" for any other.
const char* StatusText(int status);

struct Limits {
  // From the first byte of a request to the end of its head.
  std::chrono::milliseconds head{std::chrono::seconds(10)};
  // The request line and headers together; a longer head gets 400.
  std::size_t maxHead = std::size_t{64} << 10;
  // Longest pause inside a body being read or a reply being written.
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  // How long a connection may wait for its next request.
  std::chrono::milliseconds keepAlive{std::chrono::seconds(1)};
};

// What the admission check decided about a request whose body is still unread.
struct Admission {
  // The check wrote the reply itself: the body is not read.
  bool answered = false;
  // The longest body accepted; a longer one gets a 413 reply.
  std::size_t maxBody = static_cast<std::size_t>(-1);
};
// Called with the request head (body and form empty) on the connection thread.
using AdmissionCheck = std::function<Admission(ResponseWriter& w, const Request& head)>;
// Writes the reply for a request the server refuses on its own (400 malformed
// length, 413 body too long, 501 unknown transfer coding).
using RefusalWriter = std::function<void(ResponseWriter& w, const Request& head, int status)>;

// A listening socket bound ahead of the server, so the port cannot be taken
// between finding it and serving on it. Closed when dropped unless a server
// took it.
class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(Listener&& o) noexcept;
  Listener& operator=(Listener&& o) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and listens on host:port (0 = a free port the system picks).
  static Result<Listener> Bind(const std::string& host, int port);
  bool valid() const { return fd_ >= 0; }
  int port() const { return port_; }
  const std::string& host() const { return host_; }
  // Hands the socket over; the Listener is empty afterwards.
  int Release();

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string host_;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(Handler handler);
  // Stops (bounded, silently) if still serving.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds host:port (0 = any free port) and serves on a background thread;
  // returns at once. When binding or serving fails, `onFailure` runs on that
  // thread with the error text ("listen tcp 127.0.0.1:80: bind: Permission denied"),
  // a bind failure before WaitListening returns.
  // A stop by Shutdown is not a failure. Call once.
  void Start(const std::string& host, int port, std::function<void(const std::string&)> onFailure);
  // Serves on a listener bound beforehand; `onFailure` as above.
  void Start(Listener listener, std::function<void(const std::string&)> onFailure);

  // Before Start only.
  void SetLimits(const Limits& limits);
  void SetAdmission(AdmissionCheck check, RefusalWriter refuse);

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
  static void Serve(const std::shared_ptr<State>& st, const std::string& host, int port,
                    const std::function<void(const std::string&)>& onFailure);
  std::shared_ptr<State> state_;
};

}  // namespace http
