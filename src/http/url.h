// Percent-decoding and query parsing in the manner of URL query components
// (application/x-www-form-urlencoded): "+" is a blank in queries, never in paths.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "result.h"

namespace http {

// "%XX" becomes the byte, "+" a blank. A "%" without two hex digits fails.
Result<std::string> QueryUnescape(std::string_view s);
// "%XX" becomes the byte; "+" stays. A "%" without two hex digits fails.
Result<std::string> PathUnescape(std::string_view s);
// Escapes a path for use in a link: unreserved bytes and "/" stay as they are.
std::string PathEscape(std::string_view s);

// Appends the pairs of a query ("a=1&b=2") to `out` in order. Pairs that do
// not unescape, or whose key holds ";", are skipped.
void ParseQuery(std::string_view query, std::multimap<std::string, std::string>& out);

}  // namespace http
