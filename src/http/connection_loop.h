// The library's server with our own connection loop: the library parses and
// answers each request, the loop owns the socket, its time limits and when the
// connection ends. Internal to the loopback server.
#pragma once

#include <httplib.h>

#include "http/connection_stream.h"
#include "http/server.h"

namespace http {

// The request being served on this thread (set by the connection loop for the
// time of one request), or nullptr outside one.
RequestState* CurrentRequest();

class Server final : public httplib::Server {
 public:
  Limits limits;
  // Adopts a listening socket bound elsewhere.
  void Adopt(int fd) { svr_sock_ = fd; }

 private:
  bool process_and_close_socket(socket_t sock) override;
  // The client may still be sending the body that was left unread. Closing at
  // once would reset the connection and could take the reply with it: end our
  // side first and read (and drop) what still comes, briefly.
  static void DrainAndClose(int sock);
};

}  // namespace http
