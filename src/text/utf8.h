// UTF-8 for the whole program: the one decoder, the validity check and the
// ASCII run that the decoders and encoders skip ahead with.
//
// Utf8Decode decodes one code point and says whether it was well-formed and
// how many bytes it took; every error policy is written over it by its caller:
// U+FFFD for each maximal ill-formed subpart (the WHATWG decoder: advance by
// `length`), U+FFFD for each byte (advance by 1 on an error), or stop.
//
// IsValidUtf8 has a wide form (blocks of sixteen bytes with SSE2, thirty-two
// with AVX2 where the processor has it) and a portable one; they agree on
// every input (fuzz/scan_forms_fuzz.cc holds them against each other).
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace text {

struct Utf8Decoded {
  char32_t cp;  // the code point; U+FFFD when !ok
  // Bytes taken: the sequence's length when ok; otherwise its maximal
  // ill-formed subpart (the lead and the continuation bytes that could still
  // have begun a well-formed sequence), at least 1.
  uint32_t length;
  bool ok;  // well-formed: no overlong form, no surrogate, nothing above U+10FFFF, not cut short
};

// Decodes the sequence at p, of which n >= 1 bytes may be read.
inline Utf8Decoded Utf8Decode(const unsigned char* p, size_t n) {
  const unsigned char b = p[0];
  if (b < 0x80) return {b, 1, true};
  uint32_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0Fu;
    if (b == 0xE0) lo = 0xA0;  // else overlong
    if (b == 0xED) hi = 0x9F;  // else a surrogate
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07u;
    if (b == 0xF0) lo = 0x90;  // else overlong
    if (b == 0xF4) hi = 0x8F;  // else above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  for (uint32_t k = 1; k <= need; ++k) {
    if (k >= n || p[k] < lo || p[k] > hi) return {0xFFFD, k, false};
    cp = (cp << 6) | (p[k] & 0x3Fu);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, need + 1, true};
}

// Utf8Decode of the sequence at s[i], i < s.size().
inline Utf8Decoded Utf8Decode(std::string_view s, size_t i) {
  return Utf8Decode(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
}

// The length of the run of ASCII bytes at p (eight bytes a step).
inline size_t AsciiRun(const unsigned char* p, size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t i = 0;
  while (i + 8 <= n) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & kHighBits) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF, nothing cut short), with the widest block check
// the processor has.
bool IsValidUtf8(std::string_view bytes);

// A block check: the length of a prefix of p[0, n) that is well-formed UTF-8
// and ends between two characters. It may stop early (at any sequence it does
// not handle itself); IsValidUtf8With checks on from there one character at a
// time.
using Utf8PrefixCheck = size_t (*)(const unsigned char* p, size_t n);

// IsValidUtf8 over a chosen block check (a Utf8PrefixCheck), so that tests
// and fuzzers hold the forms against each other.
template <typename PrefixCheck>
bool IsValidUtf8With(std::string_view bytes, PrefixCheck prefix) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    i += prefix(p + i, n - i);
    // The block the fast check left, one character at a time.
    const size_t stop = n - i < 16 ? n : i + 16;
    while (i < stop) {
      if (p[i] < 0x80) {
        ++i;
        continue;
      }
      const Utf8Decoded d = Utf8Decode(p + i, n - i);
      if (!d.ok) return false;
      i += d.length;
    }
  }
  return true;
}

namespace portable {
// The ASCII run.
size_t ValidUtf8Prefix(const unsigned char* p, size_t n);
}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {
// Sixteen bytes a step: ASCII and the two- and three-byte sequences led by
// C2..DF and E1..EF (nearly all of Korean text).
size_t ValidUtf8Prefix(const unsigned char* p, size_t n);
}  // namespace sse2
#endif

#if defined(__SSE2__) && defined(__x86_64__)
namespace avx2 {
// Thirty-two bytes a step, every well-formed sequence; only where the
// processor has AVX2 (HasAvx2() in find_byte.h).
size_t ValidUtf8Prefix(const unsigned char* p, size_t n);
}  // namespace avx2
#endif

}  // namespace text
