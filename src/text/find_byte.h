// Byte searches over caption text, inlined, for the short distances between
// line ends and markup in caption files, where the call into the library's
// memchr costs more than the search itself.
//
// Each search is written twice, side by side: `portable::` (one byte a step,
// every processor) and `sse2::` (sixteen bytes a step); a few that run far
// have an `avx2::` form too, chosen at run time. The unqualified names use
// the widest form the build and the processor have. The forms give the same
// answer on every input: tests/text/find_byte_test.cc and
// fuzz/scan_forms_fuzz.cc hold them against each other. The SIMD intrinsics of
// the program live in this folder only.
//
// Pure functions over [p, end), which they never read outside of; any
// thread (SetWideSearchForTesting aside).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {

namespace portable {

inline const char* FindByte(const char* p, const char* end, char c) {
  for (; p < end; ++p) {
    if (*p == c) return p;
  }
  return nullptr;
}

inline const char* FindEitherByte(const char* p, const char* end, char a, char b) {
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return nullptr;
}

inline const char* FindAnyOf3(const char* p, const char* end, char a, char b, char c) {
  for (; p < end; ++p) {
    if (*p == a || *p == b || *p == c) return p;
  }
  return nullptr;
}

inline const char* FindLtThenFolded(const char* p, const char* end, char a, char b) {
  for (; end - p >= 2; ++p) {
    if (p[0] != '<') continue;
    char folded = static_cast<char>(p[1] | 0x20);
    if (p[1] == '!' || folded == a || folded == b) return p;
  }
  return nullptr;
}

inline const char* FindLtThen(const char* p, const char* end, char a, char b) {
  for (; end - p >= 2; ++p) {
    if (p[0] == '<' && (p[1] == a || p[1] == b)) return p;
  }
  return nullptr;
}

inline const char* FindLtThen(const char* p, const char* end, char a, char b, char c) {
  for (; end - p >= 2; ++p) {
    if (p[0] == '<' && (p[1] == a || p[1] == b || p[1] == c)) return p;
  }
  return nullptr;
}

inline const char* FindCommentOrClosing(const char* p, const char* end, char name) {
  for (;;) {
    const char* lt = FindLtThen(p, end, '/', '!');
    if (!lt || lt[1] == '!' || (end - lt >= 3 && (lt[2] | 0x20) == name)) return lt;
    p = lt + 1;
  }
}

inline unsigned KindsPresent(const char* p, const char* end, char a, char a2, char b, char c) {
  unsigned kinds = 0;
  for (; p < end; ++p) {
    const char x = *p;
    if (x == a || x == a2) kinds |= 1;
    if (x == b) kinds |= 2;
    if (x == c) kinds |= 4;
  }
  return kinds;
}

inline uint64_t ByteMask64(const char* p, char c) {
  uint64_t bits = 0;
  for (size_t i = 0; i < 64; ++i) bits |= static_cast<uint64_t>(p[i] == c) << i;
  return bits;
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

// The first byte in [p, end) that `hits` (a bit per byte of the sixteen at
// its argument) marks; at least sixteen bytes. The rest after the last whole
// block is searched as the last sixteen bytes of the range, which overlap
// those already searched: their hits are shifted out.
template <typename Hits>
__attribute__((always_inline)) inline const char* FirstHit(const char* p, const char* end,
                                                           Hits&& hits) {
  do {
    if (unsigned mask = hits(p)) return p + __builtin_ctz(mask);
    p += 16;
  } while (end - p >= 16);
  if (p == end) return nullptr;
  const char* at = end - 16;
  unsigned mask = hits(at) >> (p - at);
  return mask ? p + __builtin_ctz(mask) : nullptr;
}

// One bit per byte: the high bits of the sixteen bytes.
inline unsigned Mask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

inline __m128i Load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

inline const char* FindByte(const char* p, const char* end, char c) {
  if (end - p < 16) return portable::FindByte(p, end, c);
  const __m128i vc = _mm_set1_epi8(c);
  return FirstHit(p, end, [&](const char* at) { return Mask(_mm_cmpeq_epi8(Load(at), vc)); });
}

inline const char* FindEitherByte(const char* p, const char* end, char a, char b) {
  if (end - p < 16) return portable::FindEitherByte(p, end, a, b);
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  return FirstHit(p, end, [&](const char* at) {
    const __m128i chunk = Load(at);
    return Mask(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)));
  });
}

inline const char* FindAnyOf3(const char* p, const char* end, char a, char b, char c) {
  if (end - p < 16) return portable::FindAnyOf3(p, end, a, b, c);
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  return FirstHit(p, end, [&](const char* at) {
    const __m128i chunk = Load(at);
    const __m128i ab = _mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb));
    return Mask(_mm_or_si128(ab, _mm_cmpeq_epi8(chunk, vc)));
  });
}

inline const char* FindLtThenFolded(const char* p, const char* end, char a, char b) {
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
  return portable::FindLtThenFolded(p, end, a, b);
}

inline const char* FindLtThen(const char* p, const char* end, char a, char b) {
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
  return portable::FindLtThen(p, end, a, b);
}

inline const char* FindLtThen(const char* p, const char* end, char a, char b, char c) {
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
  return portable::FindLtThen(p, end, a, b, c);
}

inline const char* FindCommentOrClosing(const char* p, const char* end, char name) {
  for (;;) {
    const char* lt = FindLtThen(p, end, '/', '!');
    if (!lt || lt[1] == '!' || (end - lt >= 3 && (lt[2] | 0x20) == name)) return lt;
    p = lt + 1;
  }
}

__attribute__((always_inline)) inline unsigned KindsPresent(const char* p, const char* end, char a,
                                                            char a2, char b, char c) {
  if (end - p < 16) return portable::KindsPresent(p, end, a, a2, b, c);
  const __m128i va = _mm_set1_epi8(a), va2 = _mm_set1_epi8(a2), vb = _mm_set1_epi8(b),
                vc = _mm_set1_epi8(c);
  __m128i as = _mm_setzero_si128(), bs = as, cs = as;
  auto add = [&](const char* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    as = _mm_or_si128(as, _mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, va2)));
    bs = _mm_or_si128(bs, _mm_cmpeq_epi8(chunk, vb));
    cs = _mm_or_si128(cs, _mm_cmpeq_epi8(chunk, vc));
  };
  for (; end - p >= 16; p += 16) add(p);
  // The last sixteen bytes of the range, which overlap those already seen.
  if (p < end) add(end - 16);
  return (_mm_movemask_epi8(as) ? 1u : 0u) | (_mm_movemask_epi8(bs) ? 2u : 0u) |
         (_mm_movemask_epi8(cs) ? 4u : 0u);
}

inline uint64_t ByteMask64(const char* p, char c) {
  const __m128i needle = _mm_set1_epi8(c);
  auto bits = [&](int i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    return static_cast<uint64_t>(
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle))));
  };
  return bits(0) | bits(1) << 16 | bits(2) << 32 | bits(3) << 48;
}

}  // namespace sse2
namespace widest = sse2;
#else
namespace widest = portable;
#endif

#if defined(__x86_64__)
namespace avx2 {
// Thirty-two bytes a step; only where HasAvx2().
const char* FindCommentOrClosing(const char* p, const char* end, char name);
}  // namespace avx2
#endif

// Whether the processor has AVX2 (false off x86-64).
bool HasAvx2();

// Whether the searches and checks that have an AVX2 form use it: where the
// processor has AVX2, unless a test turned them off to run the narrower
// forms. Set before any reader runs; not synchronised.
bool UseWideSearch();
void SetWideSearchForTesting(bool allowed);

// The first `c` in [p, end), or nullptr.
inline const char* FindByte(const char* p, const char* end, char c) {
  return widest::FindByte(p, end, c);
}

// The first `a` or `b` in [p, end), or nullptr.
inline const char* FindEitherByte(const char* p, const char* end, char a, char b) {
  return widest::FindEitherByte(p, end, a, b);
}

// The first `a`, `b` or `c` in [p, end), or nullptr.
inline const char* FindAnyOf3(const char* p, const char* end, char a, char b, char c) {
  return widest::FindAnyOf3(p, end, a, b, c);
}

// The first "<" in [p, end) that may open a comment or one of two wanted tags:
// its next byte is "!", or equals `a` or `b` once bit 0x20 is set (so a letter
// matches in either case). nullptr if none. The caller checks the tag itself;
// other markup is passed over without stopping.
inline const char* FindLtThenFolded(const char* p, const char* end, char a, char b) {
  return widest::FindLtThenFolded(p, end, a, b);
}

// The first "<" in [p, end) whose next byte is `a` or `b`, or nullptr: the
// start of a wanted tag, passing over other markup without stopping there.
inline const char* FindLtThen(const char* p, const char* end, char a, char b) {
  return widest::FindLtThen(p, end, a, b);
}

// As FindLtThen, for three wanted next bytes.
inline const char* FindLtThen(const char* p, const char* end, char a, char b, char c) {
  return widest::FindLtThen(p, end, a, b, c);
}

// The first "<!" (a comment may start there), or "</" followed by a byte that
// folds (| 0x20) to `name` (a closing tag whose name starts so), in [p, end),
// or nullptr; thirty-two bytes a step where the processor has AVX2, for a
// search expected to run far.
const char* FindCommentOrClosingFar(const char* p, const char* end, char name);

// Which of three kinds of byte occur in [p, end), in one pass that never
// stops early: bit 0 when `a` or `a2` does (two bytes of one kind, as CR and
// LF), bit 1 when `b` does, bit 2 when `c` does.
__attribute__((always_inline)) inline unsigned KindsPresent(const char* p, const char* end, char a,
                                                            char a2, char b, char c) {
  return widest::KindsPresent(p, end, a, a2, b, c);
}

// One bit for each `c` among the 64 bytes from p (bit i for p[i]); the caller
// holds that all 64 may be read.
inline uint64_t ByteMask64(const char* p, char c) { return widest::ByteMask64(p, c); }

}  // namespace text
