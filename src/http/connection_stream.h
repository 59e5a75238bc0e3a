// One connection's socket as the HTTP library reads and writes it, with the
// server's time limits (Limits, server.h). Internal to the loopback server;
// it needs no server around it, so its deadlines can be tried on a socket pair.
#pragma once

#include <httplib.h>
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "http/server.h"

namespace http {

using Clock = std::chrono::steady_clock;

// What the request being served needs beyond the library's own request:
// whether the connection must close after the reply (a body was left unread),
// the longest body the admission check allows, and whether a read ran out of
// time or met the end of the connection.
struct RequestState {
  bool closeAfter = false;
  std::size_t maxBody = std::numeric_limits<std::size_t>::max();
  bool readFailed = false;
};

// Reads go through a small buffer (the library reads a request head a byte at
// a time). From BeginHead to EndHead, reads share one deadline (`limits.head`)
// and may bring at most `limits.maxHead` bytes; afterwards each read or write
// may wait `limits.idle`, so a transfer that keeps moving is never cut.
// `stopping` is asked while waiting for a request or its head: a stop ends
// those waits. One thread uses a stream at a time.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, const Limits& limits, std::function<bool()> stopping)
      : sock_(sock), limits_(limits), stopping_(std::move(stopping)) {}

  // Waits for the first byte of the next request, at most `limits.keepAlive`.
  bool WaitForRequest();
  // A request's head begins now; a failed read is noted in `request` (may be
  // null) until EndRequest.
  void BeginHead(RequestState* request);
  void EndHead() { inHead_ = false; }
  void EndRequest() { request_ = nullptr; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return sock_; }

 private:
  ssize_t ReadSome(char* ptr, std::size_t size);
  Clock::time_point ReadDeadline() const;
  bool Wait(short events, Clock::time_point deadline, bool stoppable) const;
  ssize_t Failed(ssize_t n);
  ssize_t Recv(char* ptr, std::size_t size);

  int sock_;
  Limits limits_;
  std::function<bool()> stopping_;
  RequestState* request_ = nullptr;
  bool inHead_ = false;
  Clock::time_point headDeadline_{};
  std::size_t headBytes_ = 0;
  char buf_[4096];
  std::size_t off_ = 0;
  std::size_t len_ = 0;
};

}  // namespace http
