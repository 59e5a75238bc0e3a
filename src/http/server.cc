// The loopback server's life (start, serve, stop within a deadline) and the
// listener bound ahead of it. The connection's own concerns live beside it:
// thread_per_connection (threads), connection_stream (the socket and its time
// limits), connection_loop (requests on one connection), framing (heads and
// admission) and body_reader (bodies).
#include "http/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "http/body_reader.h"
#include "http/connection_loop.h"
#include "http/framing.h"
#include "http/thread_per_connection.h"
#include "http/url.h"

namespace http {

struct LoopbackServer::State {
  explicit State(Handler h) { gate.handler = std::move(h); }
  Gate gate;
  Server svr;

  std::mutex mu;
  std::condition_variable cv;
  enum class Phase { kIdle, kBinding, kListening, kFailed, kDone } phase = Phase::kIdle;
  int port = 0;
  bool stopping = false;

  void SetPhase(Phase p) {
    std::lock_guard lock(mu);
    phase = p;
    cv.notify_all();
  }
};

LoopbackServer::LoopbackServer(Handler handler)
    : state_(std::make_shared<State>(std::move(handler))) {
  Server& svr = state_->svr;
  svr.new_task_queue = [] { return new ThreadPerConnection(); };
  // The connection loop applies its own time limits (Limits); these only
  // bound the library's own waits.
  svr.set_read_timeout(std::chrono::hours(1));
  svr.set_write_timeout(std::chrono::hours(1));
  svr.set_keep_alive_max_count(std::numeric_limits<int>::max());
  svr.set_payload_max_length(std::numeric_limits<std::size_t>::max());
  // Replies go out in more than one write; without this, each request after the
  // first on a kept-alive connection waits ~40 ms for the client's delayed ACK.
  // Accepted sockets inherit the option from the listener.
  svr.set_tcp_nodelay(true);
  // The library's default adds SO_REUSEPORT, which would let a second listener
  // share a port that is taken instead of failing.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // After a reply to a request the library could not parse, what follows on
  // the connection cannot be trusted.
  svr.set_logger([](const httplib::Request&, const httplib::Response& res) {
    RequestState* request = CurrentRequest();
    if ((res.status == 400 || res.status == 414 || res.status == 431) && request)
      request->closeAfter = true;
  });

  State* st = state_.get();
  // A client that waits for "100 Continue" learns of a refusal before it sends.
  svr.set_expect_100_continue_handler([st](const httplib::Request& creq, httplib::Response& res) {
    auto& req = const_cast<httplib::Request&>(creq);
    return st->gate.Admit(req, res) ? res.status : 100;
  });
  svr.set_pre_routing_handler([st](const httplib::Request& creq, httplib::Response& res) {
    // The library would compress replies and cut them to a Range on its own.
    auto& req = const_cast<httplib::Request&>(creq);
    req.headers.erase("Accept-Encoding");
    req.ranges.clear();
    if (st->gate.Admit(req, res)) return httplib::Server::HandlerResponse::Handled;
    const std::string& m = req.method;
    const bool readsBody = m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
    // Neither Content-Length nor Transfer-Encoding: the body is empty, and the
    // library would wait for the client to close instead.
    if (readsBody && HasBody(req))
      return httplib::Server::HandlerResponse::Unhandled;  // body read by the content handler
    if (HasBody(req)) CloseAfterReply(req);                // a GET's body is never read
    Request request = Convert(req);
    ParseQuery(request.query, request.form);
    Respond(st->gate.handler, request, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  auto withBody = [st](const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader) {
    ReadBodyAndRespond(st->gate, req, res, reader);
  };
  const std::string any = R"([\s\S]*)";
  svr.Post(any, withBody);
  svr.Put(any, withBody);
  svr.Patch(any, withBody);
  svr.Delete(any, withBody);
}

LoopbackServer::~LoopbackServer() { (void)Shutdown(std::chrono::seconds(5)); }

void LoopbackServer::SetLimits(const Limits& limits) { state_->svr.limits = limits; }

void LoopbackServer::SetAdmission(AdmissionCheck check, RefusalWriter refuse) {
  state_->gate.admission = std::move(check);
  state_->gate.refuse = std::move(refuse);
}

void LoopbackServer::Start(const std::string& host, int port,
                           std::function<void(const std::string&)> onFailure) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->phase != State::Phase::kIdle) return;
    state_->phase = State::Phase::kBinding;
  }
  auto st = state_;
  auto serve = [st, host, port, onFailure = std::move(onFailure)] {
    errno = 0;
    int bound = port;
    bool ok;
    if (port == 0) {
      bound = st->svr.bind_to_any_port(host);
      ok = bound > 0;
    } else {
      ok = st->svr.bind_to_port(host, port);
    }
    int err = errno;
    if (!ok) {
      if (onFailure)
        onFailure("listen tcp " + host + ":" + std::to_string(port) +
                  ": bind: " + (err ? std::strerror(err) : "failed"));
      st->SetPhase(State::Phase::kFailed);
      return;
    }
    Serve(st, host, bound, onFailure);
  };
  try {
    std::thread(serve).detach();
  } catch (const std::system_error& e) {
    state_->SetPhase(State::Phase::kFailed);
    if (onFailure) onFailure(e.what());
  }
}

void LoopbackServer::Start(Listener listener, std::function<void(const std::string&)> onFailure) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->phase != State::Phase::kIdle || !listener.valid()) return;
    state_->phase = State::Phase::kBinding;
  }
  auto st = state_;
  const int port = listener.port();
  const std::string host = listener.host();
  st->svr.Adopt(listener.Release());
  try {
    std::thread([st, host, port, onFailure = std::move(onFailure)] {
      Serve(st, host, port, onFailure);
    }).detach();
  } catch (const std::system_error& e) {
    state_->SetPhase(State::Phase::kFailed);
    if (onFailure) onFailure(e.what());
  }
}

void LoopbackServer::Serve(const std::shared_ptr<State>& st, const std::string& host, int bound,
                           const std::function<void(const std::string&)>& onFailure) {
  {
    std::lock_guard lock(st->mu);
    st->port = bound;
    st->phase = State::Phase::kListening;
    st->cv.notify_all();
  }
  bool clean = st->svr.listen_after_bind();
  bool stopping;
  {
    std::lock_guard lock(st->mu);
    stopping = st->stopping;
  }
  st->SetPhase(State::Phase::kDone);
  if (!clean && !stopping && onFailure)
    onFailure("accept tcp " + host + ":" + std::to_string(bound) + ": failed");
}

int LoopbackServer::WaitListening() {
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->phase != State::Phase::kBinding; });
  return state_->phase == State::Phase::kListening ? state_->port : 0;
}

int LoopbackServer::port() const {
  std::lock_guard lock(state_->mu);
  return state_->phase == State::Phase::kListening ? state_->port : 0;
}

Result<void> LoopbackServer::Shutdown(std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::unique_lock lock(state_->mu);
  if (state_->phase == State::Phase::kIdle || state_->stopping) return {};
  state_->stopping = true;
  bool stopSent = false;
  while (true) {
    if (state_->phase == State::Phase::kFailed || state_->phase == State::Phase::kDone) return {};
    // The library only stops a server that has entered its accept loop.
    if (!stopSent && state_->phase == State::Phase::kListening && state_->svr.is_running()) {
      lock.unlock();
      state_->svr.stop();
      lock.lock();
      stopSent = true;
    }
    if (std::chrono::steady_clock::now() >= until) return Fail("context deadline exceeded");
    state_->cv.wait_for(lock, std::chrono::milliseconds(5));
  }
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

Listener::Listener(Listener&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), port_(o.port_), host_(std::move(o.host_)) {}

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
    port_ = o.port_;
    host_ = std::move(o.host_);
  }
  return *this;
}

Result<Listener> Listener::Bind(const std::string& host, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1)
    return Fail("listen tcp " + host + ":" + std::to_string(port) + ": not an IPv4 address");
  auto failed = [&](const char* step) {
    return Fail("listen tcp " + host + ":" + std::to_string(port) + ": " + step + ": " +
                std::strerror(errno));
  };
  Listener l;
  l.host_ = host;
  l.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (l.fd_ < 0) return failed("socket");
  int yes = 1;
  ::setsockopt(l.fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(l.fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (::bind(l.fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return failed("bind");
  if (::listen(l.fd_, SOMAXCONN) != 0) return failed("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(l.fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return failed("getsockname");
  l.port_ = ntohs(addr.sin_port);
  return l;
}

int Listener::Release() { return std::exchange(fd_, -1); }

}  // namespace http
