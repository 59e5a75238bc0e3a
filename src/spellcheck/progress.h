// The progress callback of a spell-check job: (current, total, state) with the
// states "START", "WORKING" and "DONE". Called from the job's own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

using ProgressCallback =
    std::function<void(int64_t current, int64_t total, const std::string& state)>;
