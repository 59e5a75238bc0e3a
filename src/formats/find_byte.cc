/*
 * Finds the first "<" directly followed by "/" or "!", testing 32 positions at a time where the
 * CPU has AVX2 and through FindLtThen elsewhere. A flag set during start-up picks the path for
 * each search. The AVX2 loop hands its tail to FindLtThen too.
 */
#include "formats/find_byte.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace formats {

#if defined(__x86_64__)
namespace {

// The next bytes are looked at first: "/" and "!" are rarer than "<".
__attribute__((target("avx2"))) const char* FindLtThenSlashOrBangAvx2(const char* p,
                                                                      const char* end) {
  const __m256i lt = _mm256_set1_epi8('<'), slash = _mm256_set1_epi8('/'),
                bang = _mm256_set1_epi8('!');
  // Two loads, at p and p + 1, together touch 33 bytes; with 32 left the second would read past
  // `end`.
  while (end - p >= 33) {
    __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    unsigned wanted = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(next, slash), _mm256_cmpeq_epi8(next, bang))));
    if (wanted) {
      __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      // Bit i survives when p[i] is "<" and p[i + 1] matched, so the lowest set bit is the
      // earliest hit.
      wanted &= static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, lt)));
      if (wanted) return p + __builtin_ctz(wanted);
    }
    p += 32;
  }
  return FindLtThen(p, end, '/', '!');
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

// Zero-initialized to false first, so a search run by an earlier static initializer takes the
// plain path.
bool wideSearch = HasAvx2();

}  // namespace

bool UseWideSearch() { return wideSearch; }

const char* FindLtThenSlashOrBangFar(const char* p, const char* end) {
#if defined(__x86_64__)
  if (wideSearch) return FindLtThenSlashOrBangAvx2(p, end);
#endif
  return FindLtThen(p, end, '/', '!');
}

// Passing true cannot turn AVX2 on where the CPU lacks it.
void SetWideSearchForTesting(bool allowed) { wideSearch = allowed && HasAvx2(); }

}  // namespace formats
