#include "formats/find_byte.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace formats {

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2"))) const char* FindLtThenFoldedAvx2(const char* p, const char* end,
                                                                 char a, char b) {
  const __m256i lt = _mm256_set1_epi8('<'), bang = _mm256_set1_epi8('!'),
                bit = _mm256_set1_epi8(0x20), va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b);
  while (end - p >= 33) {
    __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    unsigned at = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, lt)));
    if (at) {
      __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      __m256i folded = _mm256_or_si256(next, bit);
      __m256i wanted = _mm256_or_si256(
          _mm256_or_si256(_mm256_cmpeq_epi8(folded, va), _mm256_cmpeq_epi8(folded, vb)),
          _mm256_cmpeq_epi8(next, bang));
      unsigned mask = at & static_cast<unsigned>(_mm256_movemask_epi8(wanted));
      if (mask) return p + __builtin_ctz(mask);
    }
    p += 32;
  }
  return FindLtThenFolded(p, end, a, b);
}

}  // namespace
#endif

namespace {

bool HasAvx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run before the library's own start-up
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool wideSearch = HasAvx2();

}  // namespace

bool UseWideSearch() { return wideSearch; }

void SetWideSearchForTesting(bool allowed) { wideSearch = allowed && HasAvx2(); }

const char* FindLtThenFoldedFar(const char* p, const char* end, char a, char b) {
#if defined(__x86_64__)
  if (wideSearch) return FindLtThenFoldedAvx2(p, end, a, b);
#endif
  return FindLtThenFolded(p, end, a, b);
}

}  // namespace formats
