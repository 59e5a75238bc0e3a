#include "formats/conv.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/euckr_table.h"
#include "host/file_util.h"
#include "host/huge_pages.h"
#include "text/utf8.h"

namespace ConveCharset {
namespace {

using text::AsciiRun;

// Writes one code point as UTF-8 at out; returns the bytes written.
inline size_t PutUtf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

constexpr uint32_t kReplacement = 0xFFFD;

// The EUC-KR table indexed by the byte pair (lead << 8 | trail), each
// character already in UTF-8 (2 or 3 bytes) with the count of those bytes;
// len 0 where the pair makes no character (unmapped, or a byte outside the
// lead and trail ranges), so one look-up does all the checking. Four bytes,
// stored at once.
struct Utf8Char {
  char bytes[3];
  uint8_t len;
};
static_assert(sizeof(Utf8Char) == 4);

const Utf8Char* EucKrPairs() {
  static const std::unique_ptr<Utf8Char[]> table = [] {
    auto t = std::make_unique<Utf8Char[]>(size_t{1} << 16);  // all len 0
    for (size_t ptr = 0; ptr < kEucKrIndexSize; ++ptr) {
      const uint32_t cp = kEucKrIndex[ptr];
      if (!cp) continue;
      char buf[4] = {};
      const size_t len = PutUtf8(buf, cp);
      Utf8Char& ch = t[(0x81 + ptr / 190) << 8 | (0x41 + ptr % 190)];
      std::memcpy(ch.bytes, buf, 3);
      ch.len = static_cast<uint8_t>(len);
    }
    return t;
  }();
  return table.get();
}

// Appends the decoded text to `out`.
void DecodeEucKrTo(std::string_view in, std::string& out) {
  const Utf8Char* pairs = EucKrPairs();
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  // The text is gathered in a small buffer and appended from there: sizing
  // the string first would fill, and fault in, pages that are then written
  // over.
  char buf[16384];
  char* o = buf;
  // Room for the largest step, a character stored as 4 bytes at once.
  char* const limit = buf + sizeof buf - 4;
  auto flush = [&] {
    out.append(buf, static_cast<size_t>(o - buf));
    o = buf;
  };
  size_t i = 0;
  while (i < n) {
    size_t run = AsciiRun(p + i, n - i);
    if (run) {
      if (o > limit || run > static_cast<size_t>(limit - o)) flush();
      if (run > static_cast<size_t>(limit - o)) {
        out.append(reinterpret_cast<const char*>(p + i), run);
      } else {
        std::memcpy(o, p + i, run);
        o += run;
      }
      i += run;
      if (i >= n) break;
    }
    // Runs of two-byte characters and single spaces, as in Korean text.
    while (i + 1 < n) {
      unsigned char b = p[i], t = p[i + 1];
      if (o > limit) flush();
      if (b < 0x80) {
        if (t < 0x80) break;  // a longer ASCII run
        *o++ = static_cast<char>(b);
        ++i;
        continue;
      }
      const Utf8Char& ch = pairs[static_cast<size_t>(b) << 8 | t];
      if (!ch.len) break;
      std::memcpy(o, &ch, 4);  // the byte after the character is overwritten next
      o += ch.len;
      i += 2;
    }
    if (i >= n || p[i] < 0x80) continue;
    if (o > limit) flush();
    unsigned char b = p[i++];
    if (b < 0x81 || b == 0xFF) {  // 0x80, 0xFF: never a lead byte
      o += PutUtf8(o, kReplacement);
      continue;
    }
    if (i >= n) {  // lead byte at the end
      o += PutUtf8(o, kReplacement);
      break;
    }
    unsigned char t = p[i];
    uint32_t cp = 0;
    if (t >= 0x41 && t <= 0xFE) cp = kEucKrIndex[(b - 0x81) * 190 + (t - 0x41)];
    if (cp) {
      o += PutUtf8(o, cp);
      ++i;
      continue;
    }
    o += PutUtf8(o, kReplacement);
    // An ASCII trail byte that made no character is read again on its own,
    // so line ends and markup survive; any other trail byte is consumed.
    if (t >= 0x80) ++i;
  }
  flush();
}

std::string DecodeEucKr(std::string_view in) {
  // Two bytes make at most 3, so 1.5n holds a well-formed file.
  std::string out;
  hugePages::Reserve(out, in.size() + in.size() / 2 + 16);
  DecodeEucKrTo(in, out);
  return out;
}

std::string DecodeUtf16(std::string_view in, bool bigEndian) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t units = in.size() / 2;
  std::string out(units * 3 + 3, '\0');
  char* o = out.data();
  uint32_t lead = 0;  // pending lead surrogate
  for (size_t k = 0; k < units; ++k) {
    uint32_t cu = bigEndian ? (uint32_t{p[2 * k]} << 8 | p[2 * k + 1])
                            : (uint32_t{p[2 * k + 1]} << 8 | p[2 * k]);
    if (lead) {
      if (cu >= 0xDC00 && cu <= 0xDFFF) {
        o += PutUtf8(o, 0x10000 + ((lead - 0xD800) << 10) + (cu - 0xDC00));
        lead = 0;
        continue;
      }
      // A lead surrogate without its trail: an error, and this unit is read anew.
      o += PutUtf8(o, kReplacement);
      lead = 0;
    }
    if (cu >= 0xD800 && cu <= 0xDBFF) {
      lead = cu;
    } else if (cu >= 0xDC00 && cu <= 0xDFFF) {
      o += PutUtf8(o, kReplacement);
    } else {
      o += PutUtf8(o, cu);
    }
  }
  // A pending lead surrogate and an odd last byte together make one error.
  if (lead || (in.size() & 1)) o += PutUtf8(o, kReplacement);
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// A UTF-32 code unit, and what it decodes to: U+FFFD for a surrogate or a
// value past U+10FFFF.
inline uint32_t Utf32Char(const unsigned char* p, bool bigEndian) {
  const uint32_t cu = bigEndian ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | p[2] << 8 | p[3]
                                : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | p[1] << 8 | p[0];
  return (cu >= 0xD800 && cu <= 0xDFFF) || cu > 0x10FFFF ? kReplacement : cu;
}

std::string DecodeUtf32(std::string_view in, bool bigEndian) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t units = in.size() / 4;
  std::string out(units * 4 + 3, '\0');
  char* o = out.data();
  for (size_t k = 0; k < units; ++k) o += PutUtf8(o, Utf32Char(p + 4 * k, bigEndian));
  // One to three bytes left over make one error.
  if (in.size() % 4) o += PutUtf8(o, kReplacement);
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

// Decodes one code point and advances i past it: U+FFFD for each maximal
// ill-formed subpart, as the WHATWG decoders read.
inline uint32_t NextCodePoint(const unsigned char* p, size_t n, size_t& i) {
  const text::Utf8Decoded d = text::Utf8Decode(p + i, n - i);
  i += d.length;
  return d.cp;
}

// Code point → its CP949 bytes, lead byte high (0: not representable), built
// once. The lead byte is 0x81 or more, so no character encodes as 0.
const std::array<uint16_t, 0x10000>& EucKrInverse() {
  static const std::unique_ptr<std::array<uint16_t, 0x10000>> table = [] {
    auto t = std::make_unique<std::array<uint16_t, 0x10000>>();
    t->fill(0);
    for (size_t ptr = 0; ptr < kEucKrIndexSize; ++ptr) {
      uint16_t cp = kEucKrIndex[ptr];
      if (cp && (*t)[cp] == 0)
        (*t)[cp] = static_cast<uint16_t>((0x81 + ptr / 190) << 8 | (0x41 + ptr % 190));
    }
    return t;
  }();
  return *table;
}

// Encodes n bytes of UTF-8 at p as CP949 at o, which may be p itself: no
// character is longer in CP949 than in UTF-8 (U+FFFD, the stand-in for
// malformed bytes, has no CP949 form), so the writing never overtakes the
// reading. A character without a CP949 form becomes "?"; with stopAtMissing
// the work stops in front of it instead. Returns the bytes written; `read` is
// how far the input was taken, `complete` whether every character had a form.
size_t EncodeCp949To(const unsigned char* p, size_t n, char* o, bool stopAtMissing, size_t& read,
                     bool& complete) {
  const auto& inverse = EucKrInverse();
  char* const start = o;
  complete = true;
  size_t i = 0;
  while (i < n) {
    size_t run = AsciiRun(p + i, n - i);
    if (run) {
      if (o != reinterpret_cast<const char*>(p + i)) std::memmove(o, p + i, run);
      o += run;
      i += run;
      if (i >= n) break;
    }
    // Runs of Hangul (3 bytes in UTF-8, 2 in CP949) and single spaces, as in
    // Korean text.
    while (i + 3 <= n) {
      unsigned char b = p[i];
      if (b < 0x80) {
        if (i + 1 < n && p[i + 1] < 0x80) break;  // a longer ASCII run
        *o++ = static_cast<char>(b);
        ++i;
        continue;
      }
      if (b < 0xE1 || b > 0xEC || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) break;
      uint16_t code = inverse[(uint32_t{b} & 0x0F) << 12 | (uint32_t{p[i + 1]} & 0x3F) << 6 |
                              (uint32_t{p[i + 2]} & 0x3F)];
      if (!code) break;
      o[0] = static_cast<char>(code >> 8);
      o[1] = static_cast<char>(code & 0xFF);
      o += 2;
      i += 3;
    }
    if (i >= n || p[i] < 0x80) continue;
    uint32_t cp;
    const size_t charStart = i;
    unsigned char b = p[i];
    // Hangul and hanja: a well-formed 3-byte sequence, decoded in place.
    if (b >= 0xE1 && b <= 0xEC && i + 3 <= n && (p[i + 1] & 0xC0) == 0x80 &&
        (p[i + 2] & 0xC0) == 0x80) {
      cp = (uint32_t{b} & 0x0F) << 12 | (uint32_t{p[i + 1]} & 0x3F) << 6 |
           (uint32_t{p[i + 2]} & 0x3F);
      i += 3;
    } else {
      cp = NextCodePoint(p, n, i);
    }
    uint16_t code = cp < 0x10000 ? inverse[cp] : 0;
    if (code && i - charStart >= 2) {
      *o++ = static_cast<char>(code >> 8);
      *o++ = static_cast<char>(code & 0xFF);
    } else {
      complete = false;
      if (stopAtMissing) {
        i = charStart;
        break;
      }
      *o++ = '?';
    }
  }
  read = i;
  return static_cast<size_t>(o - start);
}

Encoded EncodeCp949(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  Encoded res;
  res.bytes.resize(text.size());  // never longer than the UTF-8 it came from
  size_t read;
  size_t written = EncodeCp949To(p, text.size(), res.bytes.data(), false, read, res.complete);
  res.bytes.resize(written);
  return res;
}

// Encodes s as CP949 over its own bytes. When some character has no CP949
// form, s is given back as the UTF-8 it was and false is returned.
bool EncodeCp949InPlace(std::string& s) {
  auto* p = reinterpret_cast<unsigned char*>(s.data());
  size_t read;
  bool complete;
  size_t written = EncodeCp949To(p, s.size(), s.data(), true, read, complete);
  if (complete) {
    s.resize(written);
    return true;
  }
  // The part already written holds only characters that have a CP949 form,
  // so decoding it gives back the UTF-8 it came from; the rest is untouched.
  std::string restored = DecodeEucKr(std::string_view(s.data(), written));
  restored.append(s, read, std::string::npos);
  s = std::move(restored);
  return false;
}

std::string EncodeUtf16(std::string_view text, bool bigEndian) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  std::string out(n * 2, '\0');  // each UTF-8 byte gives at most 2 bytes
  char* o = out.data();
  auto put = [&](uint32_t cu) {
    if (bigEndian) {
      *o++ = static_cast<char>(cu >> 8);
      *o++ = static_cast<char>(cu & 0xFF);
    } else {
      *o++ = static_cast<char>(cu & 0xFF);
      *o++ = static_cast<char>(cu >> 8);
    }
  };
  size_t i = 0;
  while (i < n) {
    uint32_t cp = NextCodePoint(p, n, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

std::string EncodeUtf32(std::string_view text, bool bigEndian) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  std::string out(n * 4, '\0');  // each UTF-8 byte gives at most 4 bytes
  char* o = out.data();
  size_t i = 0;
  while (i < n) {
    const uint32_t cp = NextCodePoint(p, n, i);
    for (int k = 0; k < 4; ++k) *o++ = static_cast<char>(cp >> (bigEndian ? 24 - 8 * k : 8 * k));
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool StartsWithMark(std::string_view s) { return s.substr(0, 3) == kUtf8Mark; }

// True when every byte above 0x7F is part of a pair with a character in the
// EUC-KR index: decoding makes no U+FFFD.
bool IsWellFormedEucKr(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = p[i];
    if (b < 0x80) continue;
    if (b < 0x81 || b == 0xFF || i + 1 >= n) return false;
    unsigned char t = p[++i];
    if (t < 0x41 || t == 0xFF || kEucKrIndex[(b - 0x81) * 190 + (t - 0x41)] == 0) return false;
  }
  return true;
}

}  // namespace

bool NeedsMarkToStayUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t ascii = 0;
  while (ascii < text.size() && p[ascii] < 0x80) ++ascii;
  return ascii < text.size() && DetectEncoding(text) != Encoding::kUtf8;
}

Encoding DetectEncoding(std::string_view bytes) {
  if (bytes.size() < 2) return Encoding::kUtf8;
  if (StartsWithMark(bytes)) return Encoding::kUtf8Bom;
  if (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) return Encoding::kUtf32LE;
  if (bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) return Encoding::kUtf32BE;
  if (bytes[0] == '\xFE' && bytes[1] == '\xFF') return Encoding::kUtf16BE;
  if (bytes[0] == '\xFF' && bytes[1] == '\xFE') return Encoding::kUtf16LE;
  if (!text::IsValidUtf8(bytes)) return Encoding::kEucKr;
  // Over a thousand CP949 pairs (lead C2..DF, trail 80..BF) are also two-byte
  // UTF-8, so validity alone does not tell the two apart. Korean UTF-8 always
  // holds three-byte characters; text without any is EUC-KR, unless it cannot
  // be EUC-KR at all (a pair without a character), which no EUC-KR file is.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (p[i] >= 0xE0) return Encoding::kUtf8;
  }
  return IsWellFormedEucKr(bytes) ? Encoding::kEucKr : Encoding::kUtf8;
}

std::string ConvToUTF8(std::string_view bytes, std::string_view label) {
  if (label == "utf-16be") return DecodeUtf16(bytes, true);
  if (label == "utf-16le") return DecodeUtf16(bytes, false);
  if (label == "euc-kr") return DecodeEucKr(bytes);
  return std::string(bytes);
}

std::string DecodeAs(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf16BE:
      return DecodeUtf16(bytes, true);
    case Encoding::kUtf16LE:
      return DecodeUtf16(bytes, false);
    case Encoding::kEucKr:
      return DecodeEucKr(bytes);
    case Encoding::kUtf32LE:
    case Encoding::kUtf32BE:
      return DecodeUtf32(bytes, encoding == Encoding::kUtf32BE);
    case Encoding::kUtf8:
    case Encoding::kUtf8Bom:
      break;
  }
  return std::string(bytes);
}

std::optional<std::string> GetUTF8buffer(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  return DecodeAs(bytes, DetectEncoding(bytes));
}

std::string DecodeReleasing(std::string& bytes, Encoding encoding) {
  if (encoding != Encoding::kEucKr) {
    std::string text = DecodeAs(bytes, encoding);
    std::string().swap(bytes);
    return text;
  }
  std::string out;
  hugePages::Reserve(out, bytes.size() + bytes.size() / 2 + 16);
  const size_t n = bytes.size();
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t released = reinterpret_cast<uintptr_t>(bytes.data());
  released = (released + page - 1) & ~(page - 1);  // the first whole page
  constexpr size_t kSlice = size_t{1} << 22;
  size_t i = 0;
  while (i < n) {
    // A slice ends just after a line feed, where no character can be cut: a
    // line feed is never a trail byte and always stands for itself.
    size_t end = n;
    if (n - i > kSlice) {
      const void* lf = std::memchr(bytes.data() + i + kSlice, '\n', n - i - kSlice);
      if (lf) end = static_cast<size_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
    }
    DecodeEucKrTo(std::string_view(bytes).substr(i, end - i), out);
    i = end;
    // The whole pages read so far are not needed again: give them back.
    uintptr_t upTo = reinterpret_cast<uintptr_t>(bytes.data() + i) & ~(page - 1);
    if (upTo > released) {
      ::madvise(reinterpret_cast<void*>(released), upTo - released, MADV_DONTNEED);
      released = upTo;
    }
  }
  std::string().swap(bytes);
  return out;
}

bool DecodeInPlace(std::string& bytes) {
  if (bytes.size() < 2) return false;
  const Encoding encoding = DetectEncoding(bytes);
  if (encoding != Encoding::kUtf8 && encoding != Encoding::kUtf8Bom) {
    bytes = DecodeReleasing(bytes, encoding);
  }
  return true;
}

const std::string* DecodedText(const std::string& bytes, std::string& decoded, Encoding* found) {
  if (bytes.size() < 2) return nullptr;
  const Encoding encoding = DetectEncoding(bytes);
  if (found) *found = encoding;
  if (encoding == Encoding::kUtf8 || encoding == Encoding::kUtf8Bom) return &bytes;
  decoded = DecodeAs(bytes, encoding);
  return &decoded;
}

Result<std::string> GetUTF8bufferFile(const std::string& path) {
  auto data = fileUtil::ReadFile(path);
  if (!data) return Fail(data.error());
  if (!DecodeInPlace(*data)) return Fail("empty file");
  return std::move(*data);
}

namespace {

inline size_t utf8Length(uint32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// One character of the decoders below, as they read it: the bytes it takes in
// the source and the bytes it makes in the decoded text. Each mirrors its
// decoder step for step, errors included, so that offsets map both ways.
struct Step {
  size_t bytes;
  size_t decoded;
};

Step eucKrStep(const unsigned char* p, size_t n, size_t i, const Utf8Char* pairs) {
  const unsigned char b = p[i];
  if (b < 0x80) return {1, 1};
  if (b < 0x81 || b == 0xFF || i + 1 >= n) return {1, 3};
  const unsigned char t = p[i + 1];
  const Utf8Char& ch = pairs[static_cast<size_t>(b) << 8 | t];
  if (ch.len) return {2, ch.len};
  // A trail byte that made no character is consumed unless it is ASCII.
  return {t >= 0x80 ? size_t{2} : size_t{1}, 3};
}

Step utf16Step(const unsigned char* p, size_t n, size_t i, bool bigEndian) {
  if (n - i < 2) return {n - i, 3};  // an odd last byte
  auto unit = [&](size_t k) {
    return bigEndian ? (uint32_t{p[k]} << 8 | p[k + 1]) : (uint32_t{p[k + 1]} << 8 | p[k]);
  };
  const uint32_t cu = unit(i);
  if (cu >= 0xD800 && cu <= 0xDBFF) {
    if (n - i < 4) return {n - i, 3};  // with an odd last byte, one error
    const uint32_t next = unit(i + 2);
    if (next >= 0xDC00 && next <= 0xDFFF) return {4, 4};
    return {2, 3};  // the next unit is read anew
  }
  if (cu >= 0xDC00 && cu <= 0xDFFF) return {2, 3};
  return {2, utf8Length(cu)};
}

Step utf32Step(const unsigned char* p, size_t n, size_t i, bool bigEndian) {
  if (n - i < 4) return {n - i, 3};  // a partial last unit
  return {4, utf8Length(Utf32Char(p + i, bigEndian))};
}

}  // namespace

namespace {

// Where the decoded text was counted rather than the bytes walked: the
// source bytes that the decoded bytes [0, n) at p came from, given that none
// of them is U+FFFD (which stands for malformed bytes of any length). Each
// character of EUC-KR takes 2 bytes (every one in the index is 2 or 3 bytes
// of UTF-8) or is ASCII; of UTF-16, 2 bytes or 4 beyond the BMP; of UTF-32, 4.
size_t countedSource(const unsigned char* p, size_t n, Encoding encoding) {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  size_t conts = 0, leads = 0, leads4 = 0;
  size_t i = 0;
  // The bytes of a word whose bit 7 is set in m: each such byte moved down to
  // 1, and the eight added up in the top byte (no processor instruction
  // needed, which the baseline target lacks).
  auto bytesSet = [](uint64_t m) {
    return static_cast<size_t>(((m >> 7) * 0x0101010101010101ULL) >> 56);
  };
  auto count = [&](uint64_t w) {
    // Per byte: bit 7 and bit 6 (shifted up to bit 7), ... bit 4.
    const uint64_t b6 = w << 1, b5 = w << 2, b4 = w << 3;
    conts += bytesSet(w & ~b6 & kHighBits);
    leads += bytesSet(w & b6 & kHighBits);
    leads4 += bytesSet(w & b6 & b5 & b4 & kHighBits);
  };
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & kHighBits) count(w);
  }
  uint64_t w = 0;
  std::memcpy(&w, p + i, n - i);
  count(w);
  switch (encoding) {
    case Encoding::kEucKr:
      return n - conts + leads;
    case Encoding::kUtf16LE:
    case Encoding::kUtf16BE:
      return 2 * (n - conts) + 2 * leads4;
    case Encoding::kUtf32LE:
    case Encoding::kUtf32BE:
      return 4 * (n - conts);
    case Encoding::kUtf8:
    case Encoding::kUtf8Bom:
      break;
  }
  return n;
}

}  // namespace

SourceMapper::SourceMapper(std::string_view bytes, Encoding encoding, std::string_view decoded)
    : bytes_(bytes),
      decoded_(decoded),
      encoding_(encoding),
      counted_(!decoded.empty() && encoding != Encoding::kUtf8 && encoding != Encoding::kUtf8Bom &&
               decoded.find("\xEF\xBF\xBD") == std::string_view::npos) {}

bool SourceMapper::Map(size_t& offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data());
  const size_t n = bytes_.size();
  const size_t off = offset;
  if (off < dec_) return false;
  if (encoding_ == Encoding::kUtf8 || encoding_ == Encoding::kUtf8Bom) {
    // The text is the bytes themselves; only a cut inside a well-formed
    // sequence is wrong (a file with a mark may hold stray bytes, each a
    // character of its own).
    if (off > n) return false;
    if (off < n && (p[off] & 0xC0) == 0x80) {
      for (size_t back = 1; back <= 3 && back <= off; ++back) {
        if ((p[off - back] & 0xC0) == 0x80) continue;
        const size_t i = off - back;
        const text::Utf8Decoded d = text::Utf8Decode(p + i, n - i);
        if (d.ok && i + d.length > off) return false;
        break;
      }
    }
    dec_ = off;
    return true;
  }
  if (counted_) {
    const auto* d = reinterpret_cast<const unsigned char*>(decoded_.data());
    if (off > decoded_.size() || (off < decoded_.size() && (d[off] & 0xC0) == 0x80)) return false;
    src_ += countedSource(d + dec_, off - dec_, encoding_);
    dec_ = off;
    offset = src_;
    return true;
  }
  const Utf8Char* pairs = encoding_ == Encoding::kEucKr ? EucKrPairs() : nullptr;
  const bool utf32 = encoding_ == Encoding::kUtf32LE || encoding_ == Encoding::kUtf32BE;
  const bool bigEndian = encoding_ == Encoding::kUtf16BE || encoding_ == Encoding::kUtf32BE;
  while (dec_ < off) {
    if (pairs) {
      // ASCII stands for itself, byte for byte.
      const size_t run = AsciiRun(p + src_, std::min(n - src_, off - dec_));
      src_ += run;
      dec_ += run;
      if (dec_ == off) break;
    }
    if (src_ >= n) return false;
    const Step step = pairs   ? eucKrStep(p, n, src_, pairs)
                      : utf32 ? utf32Step(p, n, src_, bigEndian)
                              : utf16Step(p, n, src_, bigEndian);
    src_ += step.bytes;
    dec_ += step.decoded;
  }
  if (dec_ != off) return false;
  offset = src_;
  return true;
}

bool SourceOffsets(std::string_view bytes, Encoding encoding, std::span<size_t> offsets) {
  SourceMapper mapper(bytes, encoding);
  for (size_t& off : offsets) {
    if (!mapper.Map(off)) return false;
  }
  return true;
}

bool AppendEncoded(std::string& out, std::string_view utf8text, Encoding encoding) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8text.data());
  const size_t n = utf8text.size(), at = out.size();
  switch (encoding) {
    case Encoding::kEucKr: {
      size_t read;
      bool complete;
      // CP949 is never longer. A caption's text is encoded on the stack:
      // room made in `out` would be filled with zeros first.
      char buf[1024];
      if (n <= sizeof buf) {
        out.append(buf, EncodeCp949To(p, n, buf, false, read, complete));
        return complete;
      }
      out.resize(at + n);
      out.resize(at + EncodeCp949To(p, n, out.data() + at, false, read, complete));
      return complete;
    }
    case Encoding::kUtf8:
    case Encoding::kUtf8Bom:
      out.append(utf8text);
      return true;
    default:
      out.append(EncodeAs(utf8text, encoding).bytes);
      return true;
  }
}

Encoded EncodeAs(std::string_view utf8text, Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf16BE:
      return Encoded{EncodeUtf16(utf8text, true), true};
    case Encoding::kUtf16LE:
      return Encoded{EncodeUtf16(utf8text, false), true};
    case Encoding::kEucKr:
      return EncodeCp949(utf8text);
    case Encoding::kUtf32LE:
    case Encoding::kUtf32BE:
      return Encoded{EncodeUtf32(utf8text, encoding == Encoding::kUtf32BE), true};
    case Encoding::kUtf8:
    case Encoding::kUtf8Bom:
      break;
  }
  return Encoded{std::string(utf8text), true};
}

std::string EncodeWithReferences(std::string_view utf8text, Encoding encoding) {
  if (encoding != Encoding::kEucKr) return EncodeAs(utf8text, encoding).bytes;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8text.data());
  const size_t n = utf8text.size();
  std::string out(n, '\0');  // CP949 is never longer; references are appended
  size_t written = 0, i = 0;
  while (i < n) {
    size_t read;
    bool complete;
    written += EncodeCp949To(p + i, n - i, out.data() + written, true, read, complete);
    i += read;
    if (i >= n) break;
    const uint32_t cp = NextCodePoint(p, n, i);
    const std::string ref = "&#" + std::to_string(cp) + ";";
    // The room of the characters still to encode stays ahead of the writing.
    out.resize(out.size() + ref.size());
    out.replace(written, ref.size(), ref);
    written += ref.size();
  }
  out.resize(written);
  return out;
}

std::string EncodeForCopy(std::string_view utf8text, Encoding encoding) {
  auto withMark = [&] {
    if (StartsWithMark(utf8text)) return std::string(utf8text);
    std::string s;
    s.reserve(utf8text.size() + 3);
    s.append(kUtf8Mark).append(utf8text);
    return s;
  };
  switch (encoding) {
    case Encoding::kUtf8:
      return NeedsMarkToStayUtf8(utf8text) ? withMark() : std::string(utf8text);
    case Encoding::kUtf8Bom:
      return withMark();
    case Encoding::kUtf16BE:
    case Encoding::kUtf16LE:
    case Encoding::kUtf32LE:
    case Encoding::kUtf32BE:
      return EncodeAs(withMark(), encoding).bytes;
    case Encoding::kEucKr: {
      Encoded e = EncodeAs(utf8text, encoding);
      // CP949 bytes that would be taken for UTF-8 when read back are no copy.
      if (e.complete && DetectEncoding(e.bytes) == Encoding::kEucKr) return std::move(e.bytes);
      return withMark();
    }
  }
  return std::string(utf8text);
}

std::string MoveForCopy(std::string&& utf8text, Encoding encoding) {
  if (encoding == Encoding::kUtf8 && NeedsMarkToStayUtf8(utf8text)) {
    utf8text.insert(0, kUtf8Mark);
    return std::move(utf8text);
  }
  if (encoding == Encoding::kUtf8 || (encoding == Encoding::kUtf8Bom && StartsWithMark(utf8text))) {
    return std::move(utf8text);
  }
  if (encoding == Encoding::kEucKr) {
    // Written over the text itself: a save makes no second buffer of its size.
    if (EncodeCp949InPlace(utf8text)) {
      if (DetectEncoding(utf8text) == Encoding::kEucKr) return std::move(utf8text);
      // CP949 bytes that are also valid UTF-8 with a three-byte character
      // would be read back as UTF-8: the copy is UTF-8 with a mark instead.
      utf8text = DecodeEucKr(utf8text);
    }
    if (StartsWithMark(utf8text)) return std::move(utf8text);
    utf8text.insert(0, kUtf8Mark);
    return std::move(utf8text);
  }
  return EncodeForCopy(utf8text, encoding);
}

}  // namespace ConveCharset
