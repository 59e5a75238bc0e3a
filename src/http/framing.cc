/*
 * Settles how a request is framed before its body is read, and translates between the library's
 * request and reply and the server's own. Gate::Admit works from the head: it refuses bad framing,
 * asks the admission check, then compares the declared length with the limit. For a request let
 * in, the limit is left in the RequestState, since a chunked body has no length to compare here.
 * Replies built here go out through ToLibrary.
 */
#include "http/framing.h"

#include "http/connection_loop.h"
#include "http/mime.h"

namespace http {
namespace {

// The library adds the peer and local addresses as pseudo headers.
bool isPseudoHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

}  // namespace

void CloseAfterReply(httplib::Request& req) {
  if (RequestState* request = CurrentRequest()) request->closeAfter = true;
  // The library's headers are a multimap: emplace alone would leave an earlier "keep-alive" beside
  // the new value.
  req.headers.erase("Connection");
  req.headers.emplace("Connection", "close");
}

bool HasBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

std::optional<int64_t> DeclaredLength(const httplib::Request& req) {
  auto n = req.get_header_value_count("Content-Length");
  if (n == 0) return std::nullopt;
  std::string first = req.get_header_value("Content-Length");
  // Repeated headers are compared as text: "5" and "5" pass, "5" and "05" do not.
  for (std::size_t i = 1; i < n; ++i)
    if (req.get_header_value("Content-Length", i) != first) return -1;
  // Eighteen digits always fit in int64_t, so std::stoll below cannot overflow; the digit test
  // also rules out signs and blanks.
  if (first.empty() || first.size() > 18 ||
      first.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoll(first);
}

bool HasMediaType(const std::string& contentType, std::string_view want) {
  std::string_view ct = contentType;
  ct = ct.substr(0, ct.find(';'));
  while (!ct.empty() && ct.back() == ' ') ct.remove_suffix(1);
  while (!ct.empty() && ct.front() == ' ') ct.remove_prefix(1);
  return EqualsIgnoreCase(ct, want);
}

Request Convert(const httplib::Request& req) {
  Request out;
  out.method = req.method;
  out.target = req.target;
  out.path = req.path;
  if (std::size_t q = req.target.find('?'); q != std::string::npos)
    out.query = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers)
    if (!isPseudoHeader(k)) out.headers.Add(k, v);
  out.remote_addr = req.remote_addr;
  return out;
}

void ToLibrary(ResponseWriter& w, httplib::Response& res) {
  res.status = w.status();
  // The library sets the length from the body itself; a handler's value would be a second header.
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
    // A fresh writer drops whatever status, headers and body the handler had begun.
    w = ResponseWriter();
    w.header().Set("Content-Type", "text/plain; charset=utf-8");
    w.WriteHeader(500);
    w.Write("500 Internal Server Error\n");
  }
  ToLibrary(w, res);
}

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

void Gate::Refuse(const Request& head, int status, httplib::Response& res) const {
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

bool Gate::Admit(httplib::Request& req, httplib::Response& res) const {
  Request head = Convert(req);
  auto length = DeclaredLength(req);
  const bool chunked = req.has_header("Transfer-Encoding");
  // A length together with a transfer coding leaves the end of the body ambiguous, so it is
  // refused like a malformed length, before the admission check is asked.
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
      // Without a body nothing is left unread, and the connection need not close.
      if (HasBody(req)) CloseAfterReply(req);
      ToLibrary(w, res);
      return true;
    }
  }
  // Negative lengths have returned above, so the cast keeps the value. A length equal to the limit
  // passes: with a limit of 0, "0" is let in and "5" gets 413.
  if (length && static_cast<uint64_t>(*length) > a.maxBody) {
    CloseAfterReply(req);
    Refuse(head, 413, res);
    return true;
  }
  if (RequestState* request = CurrentRequest()) request->maxBody = a.maxBody;
  return false;
}

}  // namespace http
