// The batch map a spell-check job runs on: batch number (0 … n-1, no gaps) →
// counted captions, each followed by CR LF. Built by the caption readers and
// handed whole to the job; a plain value, so the readers need nothing else of
// the speller client.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace SpellCheck {
using BatchMap = std::map<int64_t, std::string>;
}  // namespace SpellCheck
