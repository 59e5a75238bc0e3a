// The HTTP GET shared by the two speller requests: a new libcurl handle per
// call, the eight browser-like headers in their fixed order, no cookie engine,
// and the body handed back exactly as received (libcurl's own decompression
// stays off because the accept-encoding header is set here by hand).
// Safe to call from any thread.
#pragma once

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

// Sends the GET. Fails with the client's error when no reply arrived (bad URL,
// name lookup, connection, TLS, timeout before the headers). A failure after the
// headers arrived returns the reply with bodyFailed set.
Result<HttpReply> HttpGet(const std::string& url, const std::string& referer);

}  // namespace SpellCheck
