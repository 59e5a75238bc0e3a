#include "text/find_byte.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace text {

#if defined(__x86_64__)
namespace avx2 {

__attribute__((target("avx2"))) const char* FindCommentOrClosing(const char* p, const char* end,
                                                                 char name) {
  const __m256i lt = _mm256_set1_epi8('<'), slash = _mm256_set1_epi8('/'),
                bang = _mm256_set1_epi8('!'), bit = _mm256_set1_epi8(0x20),
                wantedName = _mm256_set1_epi8(name);
  // All of a block's checks are made before the one branch: a branch on its
  // "/" alone would be a guess wherever captions hold closing tags.
  while (end - p >= 34) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    const __m256i closing = _mm256_and_si256(
        _mm256_cmpeq_epi8(next, slash), _mm256_cmpeq_epi8(_mm256_or_si256(third, bit), wantedName));
    const __m256i wanted = _mm256_and_si256(
        _mm256_cmpeq_epi8(here, lt), _mm256_or_si256(closing, _mm256_cmpeq_epi8(next, bang)));
    const unsigned hits = static_cast<unsigned>(_mm256_movemask_epi8(wanted));
    if (hits) return p + __builtin_ctz(hits);
    p += 32;
  }
  // As the last step of the search the call below would leave the wide
  // registers' upper halves in use for the sixteen-byte code after it.
  _mm256_zeroupper();
  return widest::FindCommentOrClosing(p, end, name);
}

}  // namespace avx2
#endif

bool HasAvx2() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run before the library's own start-up
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

namespace {

bool wideSearch = HasAvx2();

}  // namespace

bool UseWideSearch() { return wideSearch; }

void SetWideSearchForTesting(bool allowed) { wideSearch = allowed && HasAvx2(); }

const char* FindCommentOrClosingFar(const char* p, const char* end, char name) {
#if defined(__x86_64__)
  if (wideSearch) return avx2::FindCommentOrClosing(p, end, name);
#endif
  return widest::FindCommentOrClosing(p, end, name);
}

}  // namespace text
