#include "text/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "text/find_byte.h"

namespace text {

namespace portable {

size_t ValidUtf8Prefix(const unsigned char* p, size_t n) { return AsciiRun(p, n); }

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

// Length of the prefix of p, in whole characters and in steps of sixteen bytes,
// made only of ASCII and of two- and three-byte sequences led by C2..DF and
// E1..EF: nearly all of Korean captions. Each block's bytes are classed at once
// and the continuation bytes must stand exactly where the leads call for them;
// anything else (E0, four-byte sequences, errors) is left to the caller's
// character-by-character check. A sequence cut by the block's end is checked
// again from its lead with the next block.
size_t ValidUtf8Prefix(const unsigned char* p, size_t n) {
  // A byte b is in [lo, hi] when b + (7F - hi), as a signed byte, is above
  // 7F - (hi - lo) - 1: one add and one compare per class.
  const __m128i toCont = _mm_set1_epi8(static_cast<char>(0xC0));                 // 80..BF
  const __m128i contFrom = _mm_set1_epi8(0x3F), highFrom = _mm_set1_epi8(0x5F);  // A0..BF
  const __m128i toLead2 = _mm_set1_epi8(static_cast<char>(0xA0)), lead2From = _mm_set1_epi8(0x61);
  const __m128i toLead3 = _mm_set1_epi8(static_cast<char>(0x90)), lead3From = _mm_set1_epi8(0x70);
  const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
  size_t i = 0;
  while (n - i >= 16) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i c = _mm_add_epi8(b, toCont);
    unsigned high8 = static_cast<unsigned>(_mm_movemask_epi8(b));
    unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(c, contFrom)));
    unsigned lead2 = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(b, toLead2), lead2From)));
    unsigned lead3 = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_add_epi8(b, toLead3), lead3From)));
    unsigned lead = lead2 | lead3;
    if (high8 != (cont | lead)) break;  // E0, F0..FF, C0 or C1
    if (cont != (((lead << 1) | (lead3 << 2)) & 0xFFFF)) break;
    // After ED only 80..9F: A0..BF would encode a surrogate.
    unsigned edAt = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, ed)));
    if (edAt) {
      unsigned high = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(c, highFrom)));
      if ((edAt << 1) & high & 0xFFFF) break;
    }
    unsigned cut = (lead3 & 0xC000) | (lead2 & 0x8000);
    i += cut ? static_cast<size_t>(__builtin_ctz(cut)) : 16;
  }
  return i;
}

}  // namespace sse2
#endif

#if defined(__SSE2__) && defined(__x86_64__)
namespace avx2 {

// The prefix check over thirty-two bytes a step, where the processor has AVX2, for
// every well-formed sequence (four-byte ones too): each byte is looked up,
// by its own high half and by both halves of the byte before it, in three
// tables of the faults that pair can show (after Keiser and Lemire,
// "Validating UTF-8 in less than one instruction per byte", 2021); the
// faults that need the bytes two and three places back are told apart by
// whether a three- or four-byte lead stands there.
__attribute__((target("avx2"))) size_t ValidUtf8Prefix(const unsigned char* p, size_t n) {
  // One bit per fault, but for bit 6, which F0 80..8F (overlong) and
  // F5..FF 80..8F (too large) share: the byte before tells them apart.
  static constexpr uint8_t kTooShort = 1 << 0;      // a lead not followed by a continuation
  static constexpr uint8_t kTooLong = 1 << 1;       // ASCII followed by a continuation
  static constexpr uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
  static constexpr uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5..FF
  static constexpr uint8_t kSurrogate = 1 << 4;     // ED A0..BF
  static constexpr uint8_t kOverlong2 = 1 << 5;     // C0, C1
  static constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
  static constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
  static constexpr uint8_t kTwoConts = 1 << 7;      // two continuations in a row
  static constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
  static constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;
  static constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;
  // clang-format off
  // By the high half of the byte before: 0..7, 8..B, C, D, E, F.
  static constexpr uint8_t kFirstHigh[16] = {
      kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
      kTwoConts, kTwoConts, kTwoConts, kTwoConts,
      kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
      kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
  // By the low half of the byte before: 0, 1, 2..3, 4, 5..C, D, E..F.
  static constexpr uint8_t kFirstLow[16] = {
      kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
      kCarry | kTooLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge,
      kLarge | kSurrogate, kLarge, kLarge};
  // By the high half of the byte itself: 0..7, 8, 9, A..B, C..F.
  static constexpr uint8_t kSecondHigh[16] = {
      kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
      kCont | kOverlong3 | kTooLarge1000 | kOverlong4, kCont | kOverlong3 | kTooLarge,
      kCont | kSurrogate | kTooLarge, kCont | kSurrogate | kTooLarge,
      kTooShort, kTooShort, kTooShort, kTooShort};
  // clang-format on
  // Each table in both halves of a wide register: the look-up works within
  // each half.
  const __m256i firstHigh =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstHigh)));
  const __m256i firstLow =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstLow)));
  const __m256i secondHigh =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSecondHigh)));
  const __m256i lowHalf = _mm256_set1_epi8(0x0F);
  // A byte two places after a lead E0..FF, or three after F0..FF, is a
  // continuation that may follow another one.
  const __m256i thirdFrom = _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80));
  const __m256i fourthFrom = _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80));
  const __m256i highBit = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i before = _mm256_setzero_si256();  // the block before (ASCII at the start)
  size_t i = 0;
  while (n - i >= 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    // The bytes one, two and three places back, across the blocks' bounds.
    const __m256i joined = _mm256_permute2x128_si256(before, in, 0x21);
    const __m256i back1 = _mm256_alignr_epi8(in, joined, 15);
    const __m256i back2 = _mm256_alignr_epi8(in, joined, 14);
    const __m256i back3 = _mm256_alignr_epi8(in, joined, 13);
    const __m256i faults = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(back1, 4), lowHalf)),
            _mm256_shuffle_epi8(firstLow, _mm256_and_si256(back1, lowHalf))),
        _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(in, 4), lowHalf)));
    const __m256i dueCont = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(back2, thirdFrom), _mm256_subs_epu8(back3, fourthFrom)),
        highBit);
    const __m256i error = _mm256_xor_si256(faults, dueCont);
    if (!_mm256_testz_si256(error, error)) break;
    before = in;
    i += 32;
  }
  // A sequence left open by the last block that passed is checked again
  // from its lead (what failed is found there byte by byte).
  if (i > 0) {
    if (p[i - 1] >= 0xC0) {
      i -= 1;
    } else if (p[i - 2] >= 0xE0) {
      i -= 2;
    } else if (p[i - 3] >= 0xF0) {
      i -= 3;
    }
  }
  // The compiler leaves the wide registers' upper halves in use here, and the
  // sixteen-byte code that runs after (the rest of this check, then the
  // readers) would pay for that on every instruction.
  _mm256_zeroupper();
  return i + sse2::ValidUtf8Prefix(p + i, n - i);
}

}  // namespace avx2
#endif

bool IsValidUtf8(std::string_view bytes) {
  // The widest block check the processor has.
#if defined(__SSE2__) && defined(__x86_64__)
  if (UseWideSearch()) return IsValidUtf8With(bytes, avx2::ValidUtf8Prefix);
#endif
#if defined(__SSE2__)
  return IsValidUtf8With(bytes, sse2::ValidUtf8Prefix);
#else
  return IsValidUtf8With(bytes, portable::ValidUtf8Prefix);
#endif
}

}  // namespace text
