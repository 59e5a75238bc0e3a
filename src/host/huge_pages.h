// Huge pages for large buffers written front to back once (a file read
// whole, a document's record, a copy being written): a hundred megabytes in
// pages of 4 KiB take tens of thousands of page faults, in pages of 2 MiB
// 512 times fewer.
#pragma once

#include <cstddef>
#include <string>

namespace hugePages {

// Asks the system to back the whole huge pages inside [p, p + n) with huge
// pages, where it offers them on request (Linux's transparent huge pages in
// "madvise" or "always" mode); best asked before the buffer is first written.
// Only advice: where it is refused, the buffer keeps its usual pages. Buffers
// under 8 MiB are left alone, so that a small buffer is not rounded up to
// pages it would mostly not use.
void Advise(void* p, size_t n);

// s.reserve(n), then Advise for the room it holds: for a string about to be
// filled front to back.
void Reserve(std::string& s, size_t n);

}  // namespace hugePages
