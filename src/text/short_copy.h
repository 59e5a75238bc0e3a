// A copy of a short run of bytes (the text between two tags of a caption),
// inlined: the runs are short, and the library's copy costs a call each.
// Written twice, side by side as in find_byte.h: `portable::` and `sse2::`.
// Source and destination must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace text {

namespace portable {

// Fewer than sixteen bytes: two overlapping moves of the widest size that
// fits.
inline void CopyBelow16(char* dst, const char* src, size_t n) {
  if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// Eight bytes a step down to the last fifteen or fewer.
inline void CopyShort(char* dst, const char* src, size_t n) {
  for (; n >= 16; n -= 8, src += 8, dst += 8) {
    uint64_t a;
    std::memcpy(&a, src, 8);
    std::memcpy(dst, &a, 8);
  }
  CopyBelow16(dst, src, n);
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

inline void CopyShort(char* dst, const char* src, size_t n) {
  if (n < 16) return portable::CopyBelow16(dst, src, n);
  size_t i = 0;
  for (; n - i > 16; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
  }
  // The last sixteen bytes, which may overlap those already copied.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + n - 16)));
}

}  // namespace sse2
#endif

// Copies n bytes from src to dst (apart).
inline void CopyShort(char* dst, const char* src, size_t n) {
#if defined(__SSE2__)
  sse2::CopyShort(dst, src, n);
#else
  portable::CopyShort(dst, src, n);
#endif
}

}  // namespace text
