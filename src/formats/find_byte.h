// A search for one byte, inlined, for the short distances between line ends and
// markup in caption files, where the call into the library's memchr costs more
// than the search itself.
#pragma once

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace formats {

// The first `c` in [p, end), or nullptr.
inline const char* FindByte(const char* p, const char* end, char c) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i needle = _mm_set1_epi8(c);
    do {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
      if (mask) return p + __builtin_ctz(mask);
      p += 16;
    } while (end - p >= 16);
    if (p == end) return nullptr;
    // The rest as the last sixteen bytes of the range, which overlap those
    // already searched: their hits are shifted out.
    const char* at = end - 16;
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle))) >> (p - at);
    return mask ? p + __builtin_ctz(mask) : nullptr;
  }
#endif
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

// The first `a` or `b` in [p, end), or nullptr.
inline const char* FindEitherByte(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    auto hits = [&](const char* at) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb))));
    };
    do {
      if (unsigned mask = hits(p)) return p + __builtin_ctz(mask);
      p += 16;
    } while (end - p >= 16);
    if (p == end) return nullptr;
    const char* at = end - 16;  // as in FindByte
    unsigned mask = hits(at) >> (p - at);
    return mask ? p + __builtin_ctz(mask) : nullptr;
  }
#endif
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return nullptr;
}

// The first `a`, `b` or `c` in [p, end), or nullptr.
inline const char* FindAnyOf3(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    auto hits = [&](const char* at) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb));
      return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(ab, _mm_cmpeq_epi8(chunk, vc))));
    };
    do {
      if (unsigned mask = hits(p)) return p + __builtin_ctz(mask);
      p += 16;
    } while (end - p >= 16);
    if (p == end) return nullptr;
    const char* at = end - 16;  // as in FindByte
    unsigned mask = hits(at) >> (p - at);
    return mask ? p + __builtin_ctz(mask) : nullptr;
  }
#endif
  for (; p < end; ++p) {
    if (*p == a || *p == b || *p == c) return p;
  }
  return nullptr;
}

// The first "<" in [p, end) that may open a comment or one of two wanted tags:
// its next byte is "!", or equals `a` or `b` once bit 0x20 is set (so a letter
// matches in either case). nullptr if none. The caller checks the tag itself;
// other markup is passed over without stopping.
inline const char* FindLtThenFolded(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), bang = _mm_set1_epi8('!'), bit = _mm_set1_epi8(0x20),
                va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  while (end - p >= 17) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned at = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, lt)));
    if (at) {
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
      __m128i folded = _mm_or_si128(next, bit);
      __m128i wanted =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, va), _mm_cmpeq_epi8(folded, vb)),
                       _mm_cmpeq_epi8(next, bang));
      unsigned mask = at & static_cast<unsigned>(_mm_movemask_epi8(wanted));
      if (mask) return p + __builtin_ctz(mask);
    }
    p += 16;
  }
#endif
  for (; end - p >= 2; ++p) {
    if (p[0] != '<') continue;
    char folded = static_cast<char>(p[1] | 0x20);
    if (p[1] == '!' || folded == a || folded == b) return p;
  }
  return nullptr;
}

// Whether the searches that have a wide form (thirty-two bytes a step) use
// it: where the processor has AVX2, unless a test turned them off to run the
// portable forms. Set before any reader runs; not synchronised.
bool UseWideSearch();
void SetWideSearchForTesting(bool allowed);

// The first "<!" (a comment may start there), or "</" followed by a byte that
// folds (| 0x20) to `name` (a closing tag whose name starts so), in [p, end),
// or nullptr; thirty-two bytes a step where the processor has AVX2, for a
// search expected to run far.
const char* FindCommentOrClosingFar(const char* p, const char* end, char name);

// The first "<" in [p, end) whose next byte is `a` or `b`, or nullptr: the
// start of a wanted tag, passing over other markup without stopping there.
inline const char* FindLtThen(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  while (end - p >= 17) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(here, lt),
                                _mm_or_si128(_mm_cmpeq_epi8(next, va), _mm_cmpeq_epi8(next, vb)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; end - p >= 2; ++p) {
    if (p[0] == '<' && (p[1] == a || p[1] == b)) return p;
  }
  return nullptr;
}

// As FindLtThen, for three wanted next bytes.
inline const char* FindLtThen(const char* p, const char* end, char a, char b, char c) {
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b),
                vc = _mm_set1_epi8(c);
  while (end - p >= 17) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i wanted = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, va), _mm_cmpeq_epi8(next, vb)),
                                  _mm_cmpeq_epi8(next, vc));
    __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(here, lt), wanted);
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask) return p + __builtin_ctz(mask);
    p += 16;
  }
#endif
  for (; end - p >= 2; ++p) {
    if (p[0] == '<' && (p[1] == a || p[1] == b || p[1] == c)) return p;
  }
  return nullptr;
}

}  // namespace formats
