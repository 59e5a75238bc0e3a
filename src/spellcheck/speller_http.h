// The HTTP GET shared by the two speller requests: the eight browser-like
// headers in their fixed order, no cookie engine, and the body handed back
// exactly as received (libcurl's own decompression stays off because the
// accept-encoding header is set here by hand).
#pragma once

#include <memory>
#include <string>

#include "result.h"

namespace SpellCheck {

struct HttpReply {
  long status = 0;
  std::string body;
  // The first "content-encoding" header of the final reply, whole and as sent
  // ("gzip, br" stays one value); empty when there is none.
  std::string contentEncoding;
  // Set when the reply's headers arrived but reading its body failed.
  bool bodyFailed = false;
};

// One kept connection (libcurl easy handle): its connection, TLS session and
// CA store serve request after request; a connection the server closed is
// opened again on the next request without the caller noticing. Used by one
// thread at a time (a job's); only Interrupt() may come from another thread.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // Sends the GET. Fails with the client's error when no reply arrived (bad
  // URL, name lookup, connection, TLS, timeout before the headers, Interrupt).
  // A failure after the headers arrived returns the reply with bodyFailed set.
  Result<HttpReply> Get(const std::string& url, const std::string& referer);

  // Makes the request running now, and every later one, give up at once.
  void Interrupt();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One GET on a connection of its own. Safe to call from any thread.
Result<HttpReply> HttpGet(const std::string& url, const std::string& referer);

}  // namespace SpellCheck
