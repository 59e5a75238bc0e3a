// Content types: the process-wide table from file extension to type, and the
// sniffing of a type from the first bytes of a content (the WHATWG MIME
// sniffing algorithm, as browsers and Go's DetectContentType apply it).
#pragma once

#include <string>
#include <string_view>

namespace http {

// The type registered for `ext` (with its dot, e.g. ".js"; matched
// case-insensitively), or "" when unknown. Thread-safe.
std::string TypeByExtension(std::string_view ext);

// Registers or replaces the type of `ext` for the whole process. Meant to be
// called at start, before any request is served; thread-safe all the same.
void AddExtensionType(std::string_view ext, std::string type);

// The extension of the last path element of `name`, with its dot ("" if none).
std::string_view Ext(std::string_view name);

// The content type of `data` judged from at most its first 512 bytes; always a
// valid type, "application/octet-stream" when nothing else fits.
std::string DetectContentType(std::string_view data);

}  // namespace http
