#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/find_byte.h"

namespace {

// The decoder, case by case: what it decodes, how many bytes it takes (for an
// error, its maximal ill-formed subpart), and whether the bytes were
// well-formed.
TEST(Utf8Decode, DecodesOneCodePointOrTakesTheMaximalIllFormedSubpart) {
  const struct {
    const char* name;
    std::string bytes;
    char32_t cp;
    uint32_t length;
    bool ok;
  } cases[] = {
      {"ASCII", "a\xEA", U'a', 1, true},
      {"NUL", std::string("\0\x80", 2), 0, 1, true},
      {"two bytes", "\xC3\xA9", 0xE9, 2, true},
      {"Hangul", "\xEA\xB0\x80", 0xAC00, 3, true},
      {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"overlong two bytes", "\xC0\x80", 0xFFFD, 1, false},
      {"overlong C1", "\xC1\xBF", 0xFFFD, 1, false},
      {"overlong three bytes", "\xE0\x80\x80", 0xFFFD, 1, false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0xFFFD, 1, false},
      {"surrogate", "\xED\xA0\x80", 0xFFFD, 1, false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0xFFFD, 1, false},
      {"F5 lead", "\xF5\x80\x80\x80", 0xFFFD, 1, false},
      {"FF", "\xFF", 0xFFFD, 1, false},
      {"lone continuation", "\x80\x80", 0xFFFD, 1, false},
      {"two of three, at the end", "\xEA\xB0", 0xFFFD, 2, false},
      {"three of four, at the end", "\xF0\x9F\x98", 0xFFFD, 3, false},
      {"two of three, then ASCII", "\xEA\xB0" "a", 0xFFFD, 2, false},
      {"lead, then a lead", "\xEA\xEA\xB0\x80", 0xFFFD, 1, false},
      {"four-byte lead cut by a continuation out of range", "\xF4\x8F\xC0", 0xFFFD, 2, false},
  };
  for (const auto& c : cases) {
    const text::Utf8Decoded d = text::Utf8Decode(c.bytes, 0);
    EXPECT_EQ(d.cp, c.cp) << c.name;
    EXPECT_EQ(d.length, c.length) << c.name;
    EXPECT_EQ(d.ok, c.ok) << c.name;
  }
}

// The ASCII run, with its first high byte at every place around the
// eight-byte steps, and the end of the bytes just before it.
TEST(AsciiRun, StopsAtTheFirstHighByteAndTheEnd) {
  for (size_t len = 0; len <= 40; ++len) {
    for (size_t high = 0; high <= len; ++high) {
      std::string s(len + 1, 'a');
      s[len] = '\x80';  // just past the range
      if (high < len) s[high] = '\xEA';
      EXPECT_EQ(text::AsciiRun(reinterpret_cast<const unsigned char*>(s.data()), len), high) << len;
    }
  }
}

// The validity check's block checks, each held to the table.
struct Form {
  const char* name;
  text::Utf8PrefixCheck check;
};

std::vector<Form> Forms() {
  std::vector<Form> forms = {{"portable", text::portable::ValidUtf8Prefix}};
#if defined(__SSE2__)
  forms.push_back({"sse2", text::sse2::ValidUtf8Prefix});
#endif
#if defined(__SSE2__) && defined(__x86_64__)
  if (text::HasAvx2()) forms.push_back({"avx2", text::avx2::ValidUtf8Prefix});
#endif
  return forms;
}

TEST(IsValidUTF8, RejectsIllFormedSequences) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii text!", true},
      {"\xEC\x95\x88", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xEF\xBF\xBD", true},
      {"\xC0\x80", false},
      {"\xE0\x80\x80", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\xEC\x95", false},
      {"\x80", false},
      {"abcdefgh\xB0\xA1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(text::IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

// Every three-byte sequence led by E0..EF, between Hangul as in Korean text.
TEST(IsValidUTF8, EveryThreeByteSequence) {
  const std::string ga = "\xEA\xB0\x80";
  for (int lead = 0xE0; lead <= 0xEF; ++lead) {
    int lo = lead == 0xE0 ? 0xA0 : 0x80, hi = lead == 0xED ? 0x9F : 0xBF;
    for (int c1 = 0; c1 < 256; ++c1) {
      for (int c2 = 0; c2 < 256; ++c2) {
        bool valid = c1 >= lo && c1 <= hi && c2 >= 0x80 && c2 <= 0xBF;
        // Once first and once second of a pair of characters, which the
        // validator may check together.
        const std::string seq{static_cast<char>(lead), static_cast<char>(c1),
                              static_cast<char>(c2)};
        std::string s = ga + " " + seq + ga + ga + " " + ga + seq + ga + ga;
        ASSERT_EQ(text::IsValidUtf8(s), valid) << std::hex << lead << " " << c1 << " " << c2;
      }
    }
  }
}

// A sequence placed after every number of characters of a long caption, so that
// it falls at each place of the validator's blocks, cut by their ends or not.
TEST(IsValidUTF8, SequenceAtEveryPlaceOfALongText) {
  const std::string chars[] = {"\xEA\xB0\x80", " ",           "\xED\x9E\xA3", "a",
                               "\xC3\xA9",     "\xE2\x80\xA6"};
  const struct {
    std::string seq;
    bool valid;
  } cases[] = {
      {"\xEC\x95\x88", true},
      {"\xED\x9F\xBF", true},
      {"\xC2\x80", true},
      {"\xE0\xA0\x80", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xED\xA0\x80", false},
      {"\xE0\x9F\xBF", false},
      {"\xC1\xBF", false},
      {"\x80", false},
      {"\xEC\x95", false},
      {"\xEC", false},
      {"\xC3", false},
      {"\xEA\xB0\x80\xB0", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
  };
  // With the wide checks where the processor has them, and with the portable
  // ones every processor runs.
  for (bool wide : {true, false}) {
    text::SetWideSearchForTesting(wide);
    for (const auto& c : cases) {
      for (size_t at = 0; at < 40; ++at) {
        std::string s;
        for (size_t k = 0; k < 50; ++k) {
          if (k == at) s += c.seq;
          s += chars[k % 6];
        }
        ASSERT_EQ(text::IsValidUtf8(s), c.valid) << "after " << at << " characters, wide " << wide;
      }
    }
  }
  text::SetWideSearchForTesting(true);
}

// Well-formed UTF-8 as the standard's table of byte ranges has it, one
// character at a time: what the block checks must agree with.
bool WellFormedByTheTable(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  auto in = [&](size_t k, int lo, int hi) { return k < n && p[k] >= lo && p[k] <= hi; };
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    size_t len = 0;
    if (c <= 0x7F) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = in(i + 1, 0x80, 0xBF) ? 2 : 0;
    } else if (c >= 0xE0 && c <= 0xEF) {
      const int lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      len = in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
    } else if (c >= 0xF0 && c <= 0xF4) {
      const int lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      len = in(i + 1, lo, hi) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Texts of every kind of character, of every length up to a few blocks, with
// a byte or two changed at random: the checks (wide and portable) say what
// the table says.
TEST(IsValidUTF8, AgreesWithTheTableOnChangedTexts) {
  // U+007F, U+0080, U+07FF, U+0800, U+AC00, U+D7FF, U+E000, U+FFFD, U+10000,
  // U+1F600, U+10FFFF: the ends of each length and the surrogates' neighbours.
  const std::string pieces[] = {"a",
                                " ",
                                "\n",
                                "\x7F",
                                "\xC2\x80",
                                "\xDF\xBF",
                                "\xE0\xA0\x80",
                                "\xEA\xB0\x80",
                                "\xED\x9F\xBF",
                                "\xEE\x80\x80",
                                "\xEF\xBF\xBD",
                                "\xF0\x90\x80\x80",
                                "\xF0\x9F\x98\x80",
                                "\xF4\x8F\xBF\xBF"};
  const unsigned char edits[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const Form& form : Forms()) {
    seed = 12345;
    for (int round = 0; round < 40000; ++round) {
      std::string s;
      const size_t want = next() % 200;
      while (s.size() < want) s += pieces[next() % std::size(pieces)];
      for (uint32_t k = next() % 3; k > 0 && !s.empty(); --k) {
        s[next() % s.size()] = static_cast<char>(edits[next() % std::size(edits)]);
      }
      ASSERT_EQ(text::IsValidUtf8With(s, form.check), WellFormedByTheTable(s))
          << "round " << round << ", " << form.name;
    }
  }
}

}  // namespace
