// JSON text as the program writes it: compact, members in key order, and
// <, >, & and U+2028/U+2029 written as \u003c \u003e \u0026 \u2028 \u2029 so the
// text is safe to embed anywhere.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "result.h"

namespace jsontext {

// dump() of nlohmann::json is compact with object members in key order; invalid
// UTF-8 is replaced by U+FFFD rather than failing.
Result<std::string> Encode(const nlohmann::json& value);

// Applies the five escapes to a compact dump (they only occur inside strings).
std::string EscapeForHTML(const std::string& dumped);

}  // namespace jsontext
