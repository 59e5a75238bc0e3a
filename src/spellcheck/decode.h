// Decoders for the speller's compressed replies. The client names the
// encodings it accepts itself, so bodies arrive as sent and are decoded here.
#pragma once

#include <string>
#include <string_view>

#include "result.h"

namespace SpellCheck {

// A gzip stream (RFC 1952; concatenated members allowed) read to its end.
// Missing or bad header, corrupt or truncated data, or bytes after the last
// member are errors.
Result<std::string> decodeGzip(std::string_view bytes);

// A Brotli stream (RFC 7932) read to its end. Corrupt or truncated data, or
// bytes after the stream's end, are errors.
Result<std::string> decodeBrotli(std::string_view bytes);

}  // namespace SpellCheck
