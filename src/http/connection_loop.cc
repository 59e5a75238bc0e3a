/*
 * Serves requests on one socket until the wait for another fails or one ends the connection, then
 * closes it. Each request gets its own state, which other code on the thread reaches through a
 * thread-local pointer.
 */
#include "http/connection_loop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace http {
namespace {

thread_local RequestState* currentRequest = nullptr;

}  // namespace

RequestState* CurrentRequest() { return currentRequest; }

bool Server::process_and_close_socket(socket_t sock) {
  ConnectionStream strm(sock, limits, [this] { return svr_sock_ == INVALID_SOCKET; });
  bool ok = true;
  bool lingering = false;
  while (strm.WaitForRequest()) {
    RequestState state;
    currentRequest = &state;
    strm.BeginHead(&state);
    bool closed = false;
    ok = process_request(strm, false, closed, [&](httplib::Request&) { strm.EndHead(); });
    strm.EndRequest();
    currentRequest = nullptr;
    // Lingers only if the closing request was processed successfully.
    if (state.closeAfter) lingering = ok;
    if (!ok || closed || state.closeAfter) break;
  }
  if (lingering) DrainAndClose(sock);
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

void Server::DrainAndClose(int sock) {
  ::shutdown(sock, SHUT_WR);
  // The two-second limit holds even if the client keeps sending.
  const auto until = Clock::now() + std::chrono::seconds(2);
  char buf[16384];
  while (Clock::now() < until) {
    pollfd p{sock, POLLIN, 0};
    if (::poll(&p, 1, 100) < 0 && errno != EINTR) return;
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    // Zero means the client has closed its side too.
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace http
