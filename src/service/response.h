// response: the small reply helpers of the local service.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "http/types.h"
#include "result.h"

namespace response {

// Content-Type "application/json; charset=utf-8", the status, then the body.
// A std::string is taken as JSON text already encoded and written exactly as
// it is; any other value is encoded (compact, <, > and & escaped) and followed
// by one line feed. Returns the write error, if any.
Result<void> JSON(http::ResponseWriter& w, int status, const std::string& encoded);
Result<void> JSON(http::ResponseWriter& w, int status, const nlohmann::json& value);

// The work requests' JSON replies, all written this one way: status 200 and the
// value's encoding (compact, <, > and & escaped), with no Content-Type of its
// own and no line feed after it; the page reads these bodies as text. A value
// that cannot be encoded leaves the body empty and returns the error.
Result<void> Body(http::ResponseWriter& w, const nlohmann::json& value);

// Content-Type "text/plain; charset=utf-8", the status, then the text as it is.
// Returns the number of bytes written.
Result<std::size_t> String(http::ResponseWriter& w, int status, std::string_view text);

}  // namespace response
