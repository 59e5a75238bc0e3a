// Shared by the libFuzzer harnesses: what a reader counted, and a failed
// property stops the run with a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/batching.h"
#include "result.h"

namespace fuzzsupport {

// The caption count a reader returns (0 for a refused document); the
// harnesses only count what would be sent, no job is ever started.
inline int64_t Count(const Result<formats::CaptionBatches>& read) { return read ? read->count : 0; }

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace fuzzsupport
