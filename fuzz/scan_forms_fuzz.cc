// Every scanning primitive of src/text/ over any bytes: its wide forms (SSE2,
// and AVX2 where the processor has it) and its portable form say the same,
// and none reads outside the bytes. The first four bytes choose the wanted
// bytes; the rest is searched, from every hit on to the end, so that the
// searches start at every alignment their hits give.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "text/find_byte.h"
#include "text/short_copy.h"
#include "text/utf8.h"

namespace {

std::string_view Where(const char* what, size_t at) {
  static std::string detail;
  detail = std::string(what) + " from byte " + std::to_string(at);
  return detail;
}

// Runs `search(form, p)` from the start and then from one past each hit of
// the portable form, and fails where a wide form answers otherwise.
template <typename Search>
void EachHit(const char* name, const char* begin, const char* end, int forms, Search&& search) {
  const char* p = begin;
  while (p <= end) {
    const char* want = search(0, p);
    for (int form = 1; form < forms; ++form) {
      const char* got = search(form, p);
      if (got != want) fuzzsupport::Fail(name, Where("forms differ", p - begin));
    }
    if (want && (want < p || want >= end)) fuzzsupport::Fail(name, "a hit outside the range");
    if (!want) break;
    p = want + 1;
  }
}

void Searches(const char* begin, const char* end, char a, char b, char c, char name) {
  // Form 0 is portable, 1 the one the build uses (SSE2 on x86-64), 2 the
  // one chosen at run time (AVX2 where the processor has it).
  EachHit("FindByte", begin, end, 2, [&](int form, const char* p) {
    return form == 0 ? text::portable::FindByte(p, end, a) : text::FindByte(p, end, a);
  });
  EachHit("FindEitherByte", begin, end, 2, [&](int form, const char* p) {
    return form == 0 ? text::portable::FindEitherByte(p, end, a, b)
                     : text::FindEitherByte(p, end, a, b);
  });
  EachHit("FindAnyOf3", begin, end, 2, [&](int form, const char* p) {
    return form == 0 ? text::portable::FindAnyOf3(p, end, a, b, c)
                     : text::FindAnyOf3(p, end, a, b, c);
  });
  EachHit("FindLtThenFolded", begin, end, 2, [&](int form, const char* p) {
    return form == 0 ? text::portable::FindLtThenFolded(p, end, a, b)
                     : text::FindLtThenFolded(p, end, a, b);
  });
  EachHit("FindLtThen/2", begin, end, 2, [&](int form, const char* p) {
    return form == 0 ? text::portable::FindLtThen(p, end, a, b) : text::FindLtThen(p, end, a, b);
  });
  EachHit("FindLtThen/3", begin, end, 2, [&](int form, const char* p) {
    return form == 0 ? text::portable::FindLtThen(p, end, a, b, c)
                     : text::FindLtThen(p, end, a, b, c);
  });
  EachHit("FindCommentOrClosing", begin, end, 3, [&](int form, const char* p) {
    if (form == 0) return text::portable::FindCommentOrClosing(p, end, name);
    text::SetWideSearchForTesting(form == 2);
    const char* hit = text::FindCommentOrClosingFar(p, end, name);
    text::SetWideSearchForTesting(true);
    return hit;
  });
}

void Kinds(const char* begin, const char* end, char a, char b, char c) {
  // Every range that starts or ends within a block and a half of the bytes'
  // ends, and every range of up to three blocks that starts in the first.
  const size_t n = static_cast<size_t>(end - begin);
  auto check = [&](size_t from, size_t to) {
    const unsigned want = text::portable::KindsPresent(begin + from, begin + to, a, b, c, '&');
    if (text::KindsPresent(begin + from, begin + to, a, b, c, '&') != want) {
      fuzzsupport::Fail("KindsPresent", Where("forms differ", from));
    }
  };
  for (size_t k = 0; k <= n && k <= 24; ++k) {
    check(k, n);
    check(0, n - k);
  }
  for (size_t from = 0; from < n && from < 16; ++from) {
    for (size_t to = from; to <= n && to <= from + 48; ++to) check(from, to);
  }
  for (size_t at = 0; at + 64 <= n; ++at) {
    if (text::ByteMask64(begin + at, a) != text::portable::ByteMask64(begin + at, a)) {
      fuzzsupport::Fail("ByteMask64", Where("forms differ", at));
    }
  }
}

void Copies(const char* begin, const char* end) {
  const size_t n = static_cast<size_t>(end - begin);
  for (size_t len : {n, n / 2, n / 3, n > 17 ? size_t{17} : n}) {
    std::vector<char> wide(n + 2, '#'), narrow(n + 2, '#');
    text::CopyShort(wide.data() + 1, begin, len);
    text::portable::CopyShort(narrow.data() + 1, begin, len);
    if (wide != narrow || std::memcmp(wide.data() + 1, begin, len) != 0 || wide[0] != '#' ||
        wide[len + 1] != '#') {
      fuzzsupport::Fail("CopyShort", Where("copies differ", len));
    }
  }
}

// The UTF-8 check with each block check, and each block check's own promise:
// a well-formed prefix that ends between two characters.
void Utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  // The reference: the decoder alone, one character at a time.
  bool want = true;
  std::vector<bool> starts(n + 1, false);
  for (size_t i = 0; i < n;) {
    starts[i] = true;
    const text::Utf8Decoded d = text::Utf8Decode(p + i, n - i);
    if (!d.ok) {
      want = false;
      break;
    }
    i += d.length;
  }
  if (want) starts[n] = true;
  std::vector<std::pair<const char*, text::Utf8PrefixCheck>> forms = {
      {"portable", text::portable::ValidUtf8Prefix}};
#if defined(__SSE2__)
  forms.emplace_back("sse2", text::sse2::ValidUtf8Prefix);
#endif
#if defined(__SSE2__) && defined(__x86_64__)
  if (text::HasAvx2()) forms.emplace_back("avx2", text::avx2::ValidUtf8Prefix);
#endif
  for (const auto& [name, prefix] : forms) {
    if (text::IsValidUtf8With(bytes, prefix) != want)
      fuzzsupport::Fail(name, "UTF-8 checks differ");
    const size_t valid = prefix(p, n);
    if (valid > n || !starts[valid]) {
      // Past the first ill-formed sequence, or inside a character.
      fuzzsupport::Fail(name, Where("a prefix that is not whole well-formed characters", valid));
    }
  }
  if (text::IsValidUtf8(bytes) != want) fuzzsupport::Fail("IsValidUtf8 differs", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const char a = static_cast<char>(data[0]), b = static_cast<char>(data[1]),
             c = static_cast<char>(data[2]), name = static_cast<char>(data[3]);
  // The bytes in a buffer of their own size, so that a read past them is
  // caught.
  const std::vector<char> bytes(data + 4, data + size);
  const char* begin = bytes.data();
  const char* end = begin + bytes.size();
  Searches(begin, end, a, b, c, name);
  Searches(begin, end, '<', '/', '!', name);
  Kinds(begin, end, a, b, c);
  if (begin != end) Copies(begin, end);
  Utf8(std::string_view(begin, bytes.size()));
  return 0;
}
