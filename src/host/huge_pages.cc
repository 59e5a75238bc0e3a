/*
 * Rounds a buffer to whole 2 MiB pages and passes that range to madvise.
 */
#include "host/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace hugePages {

void Advise(void* p, size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (n < 4 * kHuge) return;
  // The start rounds up and the end down: 8 MiB starting at 3 MiB gives 4 to 10 MiB.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)p;
  (void)n;
#endif
}

void Reserve(std::string& s, size_t n) {
  s.reserve(n);
  Advise(s.data(), s.capacity());
}

}  // namespace hugePages
