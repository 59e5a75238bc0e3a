// Static content replies as a file server gives them: content type by
// extension (or sniffed), Last-Modified, conditional requests
// (If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since, If-Range)
// and single and multiple byte ranges (206, 416).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/types.h"

namespace http {

// Replies with `content` for `r`. `name` only lends its extension to the
// content type (unless the reply already has a Content-Type); `modtime` is in
// Unix seconds, 0 for unknown (then no Last-Modified and no date conditions).
// The body is written for HEAD too: the transport drops it and keeps the length.
void ServeContent(ResponseWriter& w, const Request& r, std::string_view name, int64_t modtime,
                  std::string_view content);

// Serves the regular file `name` of `folder` (the caller has checked that the
// name is a plain file name). Missing: 404 "404 page not found"; unreadable:
// 403 or 500 with their standard texts.
void ServeFile(ResponseWriter& w, const Request& r, const std::string& folder,
               const std::string& name);

// A plain-text error reply: the text and a line feed, nosniff.
void Error(ResponseWriter& w, std::string_view text, int status);

// Dates in the HTTP form "Mon, 02 Jan 2006 15:04:05 GMT".
std::string FormatHTTPDate(int64_t unix_seconds);
// Parses the HTTP date forms (IMF-fixdate, RFC 850, asctime).
std::optional<int64_t> ParseHTTPDate(std::string_view s);

// Replies 304: drops the content headers that describe a body.
void WriteNotModified(ResponseWriter& w);

// The date conditions on `modtime` (0 = unknown): true when the request asks
// only for a newer version than `modtime` (so 304 is due).
bool NotModifiedSince(const Request& r, int64_t modtime);

}  // namespace http
