#include "http/server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "host/huge_pages.h"
#include "http/mime.h"
#include "http/url.h"

namespace http {
namespace {

// One thread per connection, so a long upload or a slow request never waits
// for a pool slot. shutdown() waits until every connection thread is done.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(counter_->mu);
      ++counter_->active;
    }
    auto counter = counter_;
    auto run = [counter, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(counter->mu);
      --counter->active;
      counter->cv.notify_all();
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();  // no thread to be had: serve it on the accepting thread
    }
  }
  void shutdown() override {
    std::unique_lock lock(counter_->mu);
    counter_->cv.wait(lock, [&] { return counter_->active == 0; });
  }

 private:
  struct Counter {
    std::mutex mu;
    std::condition_variable cv;
    int active = 0;
  };
  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
};

using Clock = std::chrono::steady_clock;

// What the request being served on this thread needs beyond the library's own
// request: whether the connection must close after the reply (a body was left
// unread), and the longest body the admission check allows.
struct RequestState {
  bool close_after = false;
  std::size_t max_body = std::numeric_limits<std::size_t>::max();
  // A read ran out of time or met the end of the connection.
  bool read_failed = false;
};
thread_local RequestState* t_request = nullptr;

// One connection's socket, read through a small buffer (the library reads a
// request head a byte at a time). Until a request head is complete, reads
// share one deadline; afterwards each read or write may wait `idle`.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, const Limits& limits, std::function<bool()> stopping)
      : sock_(sock), limits_(limits), stopping_(std::move(stopping)) {}

  // Waits for the first byte of the next request, at most the keep-alive time.
  bool WaitForRequest() {
    if (off_ < len_) return true;
    return Wait(POLLIN, Clock::now() + limits_.keep_alive, true);
  }
  void BeginHead() {
    in_head_ = true;
    head_bytes_ = 0;
    head_deadline_ = Clock::now() + limits_.head;
  }
  void EndHead() { in_head_ = false; }

  bool is_readable() const override {
    return off_ < len_ || Wait(POLLIN, ReadDeadline(), in_head_);
  }
  bool is_writable() const override { return Wait(POLLOUT, Clock::now() + limits_.idle, false); }

  ssize_t read(char* ptr, std::size_t size) override {
    ssize_t n = ReadSome(ptr, size);
    if (n > 0 && in_head_ && (head_bytes_ += static_cast<std::size_t>(n)) > limits_.max_head)
      return Failed(-1);  // the library answers 400
    return n;
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t ReadSome(char* ptr, std::size_t size) {
    if (off_ < len_) {
      std::size_t n = std::min(size, len_ - off_);
      std::memcpy(ptr, buf_ + off_, n);
      off_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!Wait(POLLIN, ReadDeadline(), in_head_)) return Failed(-1);
    if (size >= sizeof buf_) {
      ssize_t n = Recv(ptr, size);
      return n > 0 ? n : Failed(n);
    }
    ssize_t n = Recv(buf_, sizeof buf_);
    if (n <= 0) return Failed(n);
    off_ = 0;
    len_ = static_cast<std::size_t>(n);
    std::size_t give = std::min(size, len_);
    std::memcpy(ptr, buf_, give);
    off_ = give;
    return static_cast<ssize_t>(give);
  }

  Clock::time_point ReadDeadline() const {
    return in_head_ ? head_deadline_ : Clock::now() + limits_.idle;
  }

  // Polls in short slices so a stop is noticed; `stoppable` waits end at a stop.
  bool Wait(short events, Clock::time_point deadline, bool stoppable) const {
    while (true) {
      if (stoppable && stopping_()) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{sock_, events, 0};
      int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 200)));
      if (rc > 0) return true;  // ready, or hung up / failed: the next call says which
      if (rc < 0 && errno != EINTR) return false;
    }
  }

  static ssize_t Failed(ssize_t n) {
    if (t_request) t_request->read_failed = true;
    return n;
  }

  ssize_t Recv(char* ptr, std::size_t size) {
    ssize_t n;
    do {
      n = ::recv(sock_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  template <typename Fn>
  void Address(Fn fn, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fn(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      port = ntohs(a->sin6_port);
    }
    ip = text;
  }

  int sock_;
  Limits limits_;
  std::function<bool()> stopping_;
  bool in_head_ = false;
  Clock::time_point head_deadline_{};
  std::size_t head_bytes_ = 0;
  char buf_[4096];
  std::size_t off_ = 0;
  std::size_t len_ = 0;
};

// The library's server with our own connection loop: the library parses and
// answers each request, the loop owns the socket, its time limits and when the
// connection ends.
class Server final : public httplib::Server {
 public:
  Limits limits;
  // Adopts a listening socket bound elsewhere.
  void Adopt(int fd) { svr_sock_ = fd; }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ConnectionStream strm(sock, limits, [this] { return svr_sock_ == INVALID_SOCKET; });
    bool ok = true;
    bool lingering = false;
    while (strm.WaitForRequest()) {
      RequestState state;
      t_request = &state;
      strm.BeginHead();
      bool closed = false;
      ok = process_request(strm, false, closed, [&](httplib::Request&) { strm.EndHead(); });
      t_request = nullptr;
      if (state.close_after) lingering = ok;
      if (!ok || closed || state.close_after) break;
    }
    if (lingering) DrainAndClose(sock);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  // The client may still be sending the body that was left unread. Closing at
  // once would reset the connection and could take the reply with it: end our
  // side first and read (and drop) what still comes, briefly.
  static void DrainAndClose(int sock) {
    ::shutdown(sock, SHUT_WR);
    const auto until = Clock::now() + std::chrono::seconds(2);
    char buf[16384];
    while (Clock::now() < until) {
      pollfd p{sock, POLLIN, 0};
      if (::poll(&p, 1, 100) < 0 && errno != EINTR) return;
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::recv(sock, buf, sizeof buf, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
  }
};

// The library would answer the unread body of an early reply as the next
// request: mark the connection to close after this reply.
void CloseAfterReply(httplib::Request& req) {
  if (t_request) t_request->close_after = true;
  req.headers.erase("Connection");
  req.headers.emplace("Connection", "close");
}

bool HasBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// The declared body length: nullopt for none; -1 when malformed.
std::optional<int64_t> DeclaredLength(const httplib::Request& req) {
  auto n = req.get_header_value_count("Content-Length");
  if (n == 0) return std::nullopt;
  std::string first = req.get_header_value("Content-Length");
  for (std::size_t i = 1; i < n; ++i)
    if (req.get_header_value("Content-Length", i) != first) return -1;
  if (first.empty() || first.size() > 18 ||
      first.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoll(first);
}

bool HasMediaType(const std::string& content_type, std::string_view want) {
  std::string_view ct = content_type;
  ct = ct.substr(0, ct.find(';'));
  while (!ct.empty() && ct.back() == ' ') ct.remove_suffix(1);
  while (!ct.empty() && ct.front() == ' ') ct.remove_prefix(1);
  return EqualsIgnoreCase(ct, want);
}

// The library adds the peer and local addresses as pseudo headers.
bool IsPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

Request Convert(const httplib::Request& req) {
  Request out;
  out.method = req.method;
  out.target = req.target;
  out.path = req.path;
  if (std::size_t q = req.target.find('?'); q != std::string::npos)
    out.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers)
    if (!IsPseudoHeader(k)) out.headers.Add(k, v);
  out.remote_addr = req.remote_addr;
  return out;
}

void ToLibrary(ResponseWriter& w, httplib::Response& res) {
  res.status = w.status();
  for (const auto& [k, v] : w.header().entries())
    if (!EqualsIgnoreCase(k, "Content-Length")) res.headers.emplace(k, v);
  if (!w.header().Has("Content-Type") && !w.body().empty())
    res.headers.emplace("Content-Type", DetectContentType(w.body()));
  res.body = std::move(w.mutable_body());
}

void Respond(const Handler& handler, Request& request, httplib::Response& res) {
  ResponseWriter w;
  try {
    handler(w, request);
  } catch (...) {
    w = ResponseWriter();
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    w.WriteHeader(500);
    w.Write("500 Internal Server Error\n");
  }
  ToLibrary(w, res);
}

}  // namespace

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 413:
      return "Request Entity Too Large";
    case 501:
      return "Not Implemented";
    default:
      return "Error";
  }
}

struct LoopbackServer::State {
  explicit State(Handler h) : handler(std::move(h)) {}
  Handler handler;
  AdmissionCheck admission;
  RefusalWriter refuse;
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

  void Refuse(const Request& head, int status, httplib::Response& res) {
    ResponseWriter w;
    if (refuse) {
      refuse(w, head, status);
    } else {
      w.header().Set("Content-Type", "text/plain; charset=utf-8");
      w.WriteHeader(status);
      w.Write(std::to_string(status) + " " + StatusText(status) + "\n");
    }
    ToLibrary(w, res);
  }

  // Decides about a request whose head has arrived and whose body is unread.
  // True when it has been answered (`res` holds the reply).
  bool Admit(httplib::Request& req, httplib::Response& res) {
    Request head = Convert(req);
    auto length = DeclaredLength(req);
    const bool chunked = req.has_header("Transfer-Encoding");
    if ((length && *length < 0) || (chunked && length)) {
      CloseAfterReply(req);
      Refuse(head, 400, res);
      return true;
    }
    if (chunked && !EqualsIgnoreCase(req.get_header_value("Transfer-Encoding"), "chunked")) {
      CloseAfterReply(req);
      Refuse(head, 501, res);
      return true;
    }
    Admission a;
    if (admission) {
      ResponseWriter w;
      a = admission(w, head);
      if (a.answered) {
        if (HasBody(req)) CloseAfterReply(req);
        ToLibrary(w, res);
        return true;
      }
    }
    if (length && static_cast<uint64_t>(*length) > a.max_body) {
      CloseAfterReply(req);
      Refuse(head, 413, res);
      return true;
    }
    if (t_request) t_request->max_body = a.max_body;
    return false;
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
    if ((res.status == 400 || res.status == 414 || res.status == 431) && t_request)
      t_request->close_after = true;
  });

  State* st = state_.get();
  // A client that waits for "100 Continue" learns of a refusal before it sends.
  svr.set_expect_100_continue_handler([st](const httplib::Request& creq, httplib::Response& res) {
    auto& req = const_cast<httplib::Request&>(creq);
    return st->Admit(req, res) ? res.status : 100;
  });
  svr.set_pre_routing_handler([st](const httplib::Request& creq, httplib::Response& res) {
    // The library would compress replies and cut them to a Range on its own.
    auto& req = const_cast<httplib::Request&>(creq);
    req.headers.erase("Accept-Encoding");
    req.ranges.clear();
    if (st->Admit(req, res)) return httplib::Server::HandlerResponse::Handled;
    const std::string& m = req.method;
    const bool reads_body = m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
    // Neither Content-Length nor Transfer-Encoding: the body is empty, and the
    // library would wait for the client to close instead.
    if (reads_body && HasBody(req))
      return httplib::Server::HandlerResponse::Unhandled;  // body read by the content handler
    if (HasBody(req)) CloseAfterReply(req);                // a GET's body is never read
    Request request = Convert(req);
    ParseQuery(request.query, request.form);
    Respond(st->handler, request, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  auto with_body = [st](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
    Request request = Convert(req);
    const std::size_t max_body =
        t_request ? t_request->max_body : std::numeric_limits<std::size_t>::max();
    std::size_t received = 0;
    bool too_long = false;
    // The declared length (checked against max_body before); 0 for chunked.
    const std::size_t declared =
        static_cast<std::size_t>(std::max<int64_t>(0, DeclaredLength(req).value_or(0)));
    auto count = [&](std::size_t n) {
      received += n;
      too_long = too_long || received > max_body;
      return !too_long;
    };
    if (req.is_multipart_form_data()) {
      ParseQuery(request.query, request.form);
      std::vector<httplib::MultipartFormData> parts;
      // Room for the rest of the body at once: growing a part of hundreds of
      // MiB by doubling would hold the old and the new buffer together. Pages
      // never written stay unbacked; the slack of a finished part goes back
      // before the next part takes its room.
      auto drop_slack = [](std::string& s) {
        if (s.capacity() - s.size() > (std::size_t{1} << 20)) s.shrink_to_fit();
      };
      reader(
          [&](const httplib::MultipartFormData& part) {
            if (!parts.empty()) drop_slack(parts.back().content);
            parts.push_back(part);
            if (declared > received) hugePages::Reserve(parts.back().content, declared - received);
            return true;
          },
          [&](const char* data, std::size_t n) {
            if (!count(n)) return false;
            parts.back().content.append(data, n);
            return true;
          });
      if (!parts.empty()) drop_slack(parts.back().content);
      for (auto& part : parts) {
        if (part.filename.empty())
          request.form.emplace(part.name, std::move(part.content));
        else
          request.files.emplace(part.name,
                                UploadedFile{std::move(part.filename), std::move(part.content_type),
                                             std::move(part.content)});
      }
    } else {
      hugePages::Reserve(request.body, declared);
      reader([&](const char* data, std::size_t n) {
        if (!count(n)) return false;
        request.body.append(data, n);
        return true;
      });
      if (!too_long && req.method != "DELETE" &&
          HasMediaType(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded"))
        ParseQuery(request.body, request.form);  // body values come before the query's
      ParseQuery(request.query, request.form);
    }
    if (t_request && t_request->read_failed) {
      // The body stopped short (the client went quiet or away): a partial
      // upload must never be taken for the whole file.
      auto& mreq = const_cast<httplib::Request&>(req);
      CloseAfterReply(mreq);
      st->Refuse(request, 400, res);
      return;
    }
    if (too_long) {
      // Only a chunked body gets here: a declared length was checked before.
      auto& mreq = const_cast<httplib::Request&>(req);
      CloseAfterReply(mreq);
      st->Refuse(request, 413, res);
      return;
    }
    Respond(st->handler, request, res);
  };
  const std::string any = R"([\s\S]*)";
  svr.Post(any, with_body);
  svr.Put(any, with_body);
  svr.Patch(any, with_body);
  svr.Delete(any, with_body);
}

LoopbackServer::~LoopbackServer() { (void)Shutdown(std::chrono::seconds(5)); }

void LoopbackServer::SetLimits(const Limits& limits) { state_->svr.limits = limits; }

void LoopbackServer::SetAdmission(AdmissionCheck check, RefusalWriter refuse) {
  state_->admission = std::move(check);
  state_->refuse = std::move(refuse);
}

void LoopbackServer::Start(const std::string& host, int port,
                           std::function<void(const std::string&)> on_failure) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->phase != State::Phase::kIdle) return;
    state_->phase = State::Phase::kBinding;
  }
  auto st = state_;
  auto serve = [st, host, port, on_failure = std::move(on_failure)] {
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
      if (on_failure)
        on_failure("listen tcp " + host + ":" + std::to_string(port) +
                   ": bind: " + (err ? std::strerror(err) : "failed"));
      st->SetPhase(State::Phase::kFailed);
      return;
    }
    Serve(st, host, bound, on_failure);
  };
  try {
    std::thread(serve).detach();
  } catch (const std::system_error& e) {
    state_->SetPhase(State::Phase::kFailed);
    if (on_failure) on_failure(e.what());
  }
}

void LoopbackServer::Start(Listener listener, std::function<void(const std::string&)> on_failure) {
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
    std::thread([st, host, port, on_failure = std::move(on_failure)] {
      Serve(st, host, port, on_failure);
    }).detach();
  } catch (const std::system_error& e) {
    state_->SetPhase(State::Phase::kFailed);
    if (on_failure) on_failure(e.what());
  }
}

void LoopbackServer::Serve(const std::shared_ptr<State>& st, const std::string& host, int bound,
                           const std::function<void(const std::string&)>& on_failure) {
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
  if (!clean && !stopping && on_failure)
    on_failure("accept tcp " + host + ":" + std::to_string(bound) + ": failed");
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
  bool stop_sent = false;
  while (true) {
    if (state_->phase == State::Phase::kFailed || state_->phase == State::Phase::kDone) return {};
    // The library only stops a server that has entered its accept loop.
    if (!stop_sent && state_->phase == State::Phase::kListening && state_->svr.is_running()) {
      lock.unlock();
      state_->svr.stop();
      lock.lock();
      stop_sent = true;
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
