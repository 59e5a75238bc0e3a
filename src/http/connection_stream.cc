/*
 * Gives the HTTP library a socket stream with time limits and a small read buffer. Reads drain the
 * buffer before they touch the socket, and waits go through one polling loop. While a head is
 * being read, one fixed deadline and a byte limit apply; otherwise each wait gets a fresh idle
 * limit.
 */
#include "http/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace http {
namespace {

template <typename Fn>
void address(int sock, Fn fn, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // On failure the caller's ip and port stay as they were.
  if (fn(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return;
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

}  // namespace

bool ConnectionStream::WaitForRequest() {
  // Bytes of a next request may have arrived with the last one. Poll would not report them, as
  // they have already left the socket.
  if (off_ < len_) return true;
  return Wait(POLLIN, Clock::now() + limits_.keepAlive, true);
}

void ConnectionStream::BeginHead(RequestState* request) {
  request_ = request;
  inHead_ = true;
  headBytes_ = 0;
  // Set once per head, so a client sending one byte at a time cannot extend it.
  headDeadline_ = Clock::now() + limits_.head;
}

bool ConnectionStream::is_readable() const {
  return off_ < len_ || Wait(POLLIN, ReadDeadline(), inHead_);
}

bool ConnectionStream::is_writable() const {
  return Wait(POLLOUT, Clock::now() + limits_.idle, false);
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  ssize_t n = ReadSome(ptr, size);
  // Counts bytes as they are handed out, not as they arrive; exactly maxHead bytes still pass.
  if (n > 0 && inHead_ && (headBytes_ += static_cast<std::size_t>(n)) > limits_.maxHead)
    return Failed(-1);  // the library answers 400
  return n;
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // could end the process.
    n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  address(sock_, ::getpeername, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  address(sock_, ::getsockname, ip, port);
}

ssize_t ConnectionStream::ReadSome(char* ptr, std::size_t size) {
  if (off_ < len_) {
    std::size_t n = std::min(size, len_ - off_);
    std::memcpy(ptr, buf_ + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }
  if (!Wait(POLLIN, ReadDeadline(), inHead_)) return Failed(-1);
  // The buffer is empty here, so a large read can go straight into the caller's memory without
  // breaking the byte order.
  if (size >= sizeof buf_) {
    ssize_t n = Recv(ptr, size);
    return n > 0 ? n : Failed(n);
  }
  ssize_t n = Recv(buf_, sizeof buf_);
  if (n <= 0) return Failed(n);
  off_ = 0;
  len_ = static_cast<std::size_t>(n);
  // If a 10-byte read receives 100 bytes, 10 are given and off_ = 10, len_ = 100 leave 90 for
  // later reads.
  std::size_t give = std::min(size, len_);
  std::memcpy(ptr, buf_, give);
  off_ = give;
  return static_cast<ssize_t>(give);
}

Clock::time_point ConnectionStream::ReadDeadline() const {
  return inHead_ ? headDeadline_ : Clock::now() + limits_.idle;
}

// Polls in short slices so a stop is noticed; `stoppable` waits end at a stop.
bool ConnectionStream::Wait(short events, Clock::time_point deadline, bool stoppable) const {
  while (true) {
    if (stoppable && stopping_()) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{sock_, events, 0};
    // With 450 ms left and nothing arriving, the slices are 200, 200 and about 50 ms.
    int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 200)));
    if (rc > 0) return true;  // ready, or hung up / failed: the next call says which
    if (rc < 0 && errno != EINTR) return false;
  }
}

ssize_t ConnectionStream::Failed(ssize_t n) {
  // Reached on a timeout, an error and also an orderly close by the peer (n is 0), so
  // ReadBodyAndRespond can tell a body cut short from a complete one.
  if (request_) request_->readFailed = true;
  return n;
}

ssize_t ConnectionStream::Recv(char* ptr, std::size_t size) {
  ssize_t n;
  do {
    n = ::recv(sock_, ptr, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace http
