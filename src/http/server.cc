#include "http/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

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
  res.status = w.status();
  for (const auto& [k, v] : w.header().entries())
    if (!EqualsIgnoreCase(k, "Content-Length")) res.headers.emplace(k, v);
  if (!w.header().Has("Content-Type") && !w.body().empty())
    res.headers.emplace("Content-Type", DetectContentType(w.body()));
  res.body = std::move(w.mutable_body());
}

}  // namespace

struct LoopbackServer::State {
  explicit State(Handler h) : handler(std::move(h)) {}
  Handler handler;
  httplib::Server svr;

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
  httplib::Server& svr = state_->svr;
  svr.new_task_queue = [] { return new ThreadPerConnection(); };
  // Per-read limits only; a transfer that keeps moving is never cut.
  svr.set_read_timeout(std::chrono::hours(1));
  svr.set_write_timeout(std::chrono::hours(1));
  svr.set_keep_alive_max_count(std::numeric_limits<int>::max());
  // An idle kept-alive connection holds the stop back at most this long.
  svr.set_keep_alive_timeout(1);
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

  State* st = state_.get();
  svr.set_pre_routing_handler([st](const httplib::Request& creq, httplib::Response& res) {
    // The library would compress replies and cut them to a Range on its own.
    auto& req = const_cast<httplib::Request&>(creq);
    req.headers.erase("Accept-Encoding");
    req.ranges.clear();
    const std::string& m = req.method;
    if (m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE")
      return httplib::Server::HandlerResponse::Unhandled;  // body read by the content handler
    Request request = Convert(req);
    ParseQuery(request.query, request.form);
    Respond(st->handler, request, res);
    return httplib::Server::HandlerResponse::Handled;
  });

  auto with_body = [st](const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
    Request request = Convert(req);
    if (req.is_multipart_form_data()) {
      ParseQuery(request.query, request.form);
      std::vector<httplib::MultipartFormData> parts;
      reader(
          [&](const httplib::MultipartFormData& part) {
            parts.push_back(part);
            return true;
          },
          [&](const char* data, std::size_t n) {
            parts.back().content.append(data, n);
            return true;
          });
      for (auto& part : parts) {
        if (part.filename.empty())
          request.form.emplace(part.name, std::move(part.content));
        else
          request.files.emplace(part.name,
                                UploadedFile{std::move(part.filename), std::move(part.content_type),
                                             std::move(part.content)});
      }
    } else {
      reader([&](const char* data, std::size_t n) {
        request.body.append(data, n);
        return true;
      });
      if (req.method != "DELETE" &&
          HasMediaType(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded"))
        ParseQuery(request.body, request.form);  // body values come before the query's
      ParseQuery(request.query, request.form);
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
  };
  try {
    std::thread(serve).detach();
  } catch (const std::system_error& e) {
    state_->SetPhase(State::Phase::kFailed);
    if (on_failure) on_failure(e.what());
  }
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

}  // namespace http
