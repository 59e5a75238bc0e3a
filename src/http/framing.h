// Framing and admission: what the loopback server decides about a request from
// its head alone (how long its body is, whether it is let in, whether the
// connection closes after the reply), and the conversion between the library's
// request and reply and our own. Internal to the loopback server.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/server.h"
#include "http/types.h"

namespace http {

// The library would answer the unread body of an early reply as the next
// request: mark the connection to close after this reply.
void CloseAfterReply(httplib::Request& req);

// The head announces a body (a length other than "0", or a transfer coding).
bool HasBody(const httplib::Request& req);

// The declared body length: nullopt for none; -1 when malformed (not digits,
// or several Content-Length headers that disagree).
std::optional<int64_t> DeclaredLength(const httplib::Request& req);

// The media type of a Content-Type value is `want` (case-insensitive,
// parameters ignored).
bool HasMediaType(const std::string& contentType, std::string_view want);

// Our request from the library's: method, raw target, decoded path, query and
// headers; no body and no form values yet.
Request Convert(const httplib::Request& req);

// Hands a finished reply to the library; a reply without Content-Type gets one
// sniffed from its body.
void ToLibrary(ResponseWriter& w, httplib::Response& res);

// Runs the handler; an exception that escapes it becomes a 500 reply.
void Respond(const Handler& handler, Request& request, httplib::Response& res);

// The handler with the admission check and refusal writer set before serving.
struct Gate {
  Handler handler;
  AdmissionCheck admission;
  RefusalWriter refuse;

  // The server's own refusal (400, 413, 501): `refuse`, or a plain text reply.
  void Refuse(const Request& head, int status, httplib::Response& res) const;

  // Decides about a request whose head has arrived and whose body is unread.
  // True when it has been answered (`res` holds the reply); otherwise the
  // longest body allowed is noted for the body reader.
  bool Admit(httplib::Request& req, httplib::Response& res) const;
};

}  // namespace http
