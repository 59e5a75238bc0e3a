// Shared by the libFuzzer harnesses: no spell-check job is ever started, and a
// failed property stops the run with a message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/batching.h"

namespace fuzzsupport {

// Readers batch their captions and would start a job; the harnesses only
// count what they would send.
inline void NoJobs() {
  static const bool once = [] {
    formats::SetJobStarter(
        [](SpellCheck::BatchMap, std::string, SpellCheck::JobSetup, ProgressCallback) {});
    return true;
  }();
  (void)once;
}

// What the readers hand their (never started) job: no speller, so the
// harnesses link no speller client.
inline const SpellCheck::JobSetup& NoSpeller() {
  static const SpellCheck::JobSetup setup("fuzz", nullptr);
  return setup;
}

[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace fuzzsupport
