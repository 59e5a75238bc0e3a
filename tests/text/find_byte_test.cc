#include "text/find_byte.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/short_copy.h"

namespace {

// Each search over ranges of every length up to past two blocks, with the
// wanted bytes at every place, alone or after or before the other, and just outside
// the range on both sides.
TEST(FindByte, FindsTheFirstWantedByteInsideTheRangeOnly) {
  for (size_t len = 0; len <= 40; ++len) {
    for (size_t hit = 0; hit <= len; ++hit) {
      for (size_t second = 0; second <= len; ++second) {
        if (second == hit && hit < len) continue;
        std::string buf(len + 2, 'x');
        buf.front() = buf.back() = '<';  // outside the range
        char* p = buf.data() + 1;
        char* end = p + len;
        if (hit < len) p[hit] = '<';
        if (second < len) p[second] = '\n';
        const char* want = hit < len ? p + hit : nullptr;
        ASSERT_EQ(text::FindByte(p, end, '<'), want) << len << " " << hit;
        ASSERT_EQ(text::portable::FindByte(p, end, '<'), want) << len << " " << hit;
        const char* either = second < len && (!want || second < hit) ? p + second : want;
        ASSERT_EQ(text::FindEitherByte(p, end, '\n', '<'), either) << len << " " << hit;
        ASSERT_EQ(text::portable::FindEitherByte(p, end, '\n', '<'), either) << len << " " << hit;
      }
    }
  }
}

// The searches for a "<" with wanted bytes after it, over ranges of every
// length up to past two wide blocks: a "<" whose next bytes are unwanted, or
// lie just outside the range, is passed over.
TEST(FindByte, FindsAnOpeningOnlyWithWantedBytesAfterIt) {
  for (size_t len = 0; len <= 72; ++len) {
    for (size_t hit = 0; hit <= len; ++hit) {
      for (char next : {'s', 'S', 'p', 'P', '!', 'b', '/'}) {
        for (char third : {'b', 'B', 'x'}) {
          std::string buf(len + 2, 'x');
          buf.front() = '<';
          buf.back() = next == '/' ? third : 's';  // a wanted byte just past the range
          char* p = buf.data() + 1;
          char* end = p + len;
          if (len > 0) p[len - 1] = '<';       // its next byte is outside
          if (len >= 4) p[len / 2 - 1] = '<';  // followed by "x" or another "<"
          const char* want = nullptr;
          if (hit + 1 < len) {
            p[hit] = '<';
            p[hit + 1] = next;
            if (hit + 2 < len) p[hit + 2] = third;
            bool wanted = next == '!' || (next | 0x20) == 's' || (next | 0x20) == 'p';
            if (wanted) want = p + hit;
          }
          ASSERT_EQ(text::FindLtThenFolded(p, end, 's', 'p'), want) << len << " " << hit;
          ASSERT_EQ(text::portable::FindLtThenFolded(p, end, 's', 'p'), want) << len << " " << hit;
          const bool comment = hit + 1 < len && next == '!';
          const bool closing = hit + 2 < len && next == '/' && (third | 0x20) == 'b';
          const char* closer = comment || closing ? p + hit : nullptr;
          for (bool wide : {true, false}) {
            text::SetWideSearchForTesting(wide);
            ASSERT_EQ(text::FindCommentOrClosingFar(p, end, 'b'), closer)
                << len << " " << hit << " " << next << third;
          }
          text::SetWideSearchForTesting(true);
          ASSERT_EQ(text::portable::FindCommentOrClosing(p, end, 'b'), closer) << len << " " << hit;
        }
      }
    }
  }
}

TEST(FindByte, FindsTheFirstOfThreeBytes) {
  for (size_t len = 0; len <= 40; ++len) {
    for (size_t hit = 0; hit <= len; ++hit) {
      for (char c : {'<', '\n', '&'}) {
        std::string buf(len + 2, 'x');
        buf.front() = buf.back() = '&';  // outside the range
        char* p = buf.data() + 1;
        if (hit < len) p[hit] = c;
        if (hit + 1 < len) p[hit + 1] = '<';
        const char* want = hit < len ? p + hit : nullptr;
        ASSERT_EQ(text::FindAnyOf3(p, p + len, '<', '\n', '&'), want) << len << " " << hit;
        ASSERT_EQ(text::portable::FindAnyOf3(p, p + len, '<', '\n', '&'), want)
            << len << " " << hit;
      }
    }
  }
}

// Which kinds of byte a range holds, over ranges of every length up to past
// two blocks with one wanted byte at each place (and the others just outside).
TEST(FindByte, TellsWhichKindsOfByteOccur) {
  for (size_t len = 0; len <= 40; ++len) {
    for (size_t hit = 0; hit <= len; ++hit) {
      for (char c : {'\n', '\r', '<', '&', 'x'}) {
        std::string buf(len + 2, 'x');
        buf.front() = '<';
        buf.back() = '&';
        char* p = buf.data() + 1;
        if (hit < len) p[hit] = c;
        const unsigned want = hit == len               ? 0u
                              : c == '\n' || c == '\r' ? 1u
                              : c == '<'               ? 2u
                              : c == '&'               ? 4u
                                                       : 0u;
        ASSERT_EQ(text::KindsPresent(p, p + len, '\n', '\r', '<', '&'), want) << len << " " << hit;
        ASSERT_EQ(text::portable::KindsPresent(p, p + len, '\n', '\r', '<', '&'), want)
            << len << " " << hit;
      }
    }
  }
}

TEST(FindByte, MasksEveryWantedByteOfSixtyFour) {
  std::string buf(66, '>');
  for (size_t at = 0; at < 64; ++at) {
    buf.assign(66, 'x');
    buf[0] = buf[65] = '>';  // outside the 64 bytes
    const char* p = buf.data() + 1;
    buf[1 + at] = '>';
    buf[1 + (at * 7 + 3) % 64] = '>';
    const uint64_t want = uint64_t{1} << at | uint64_t{1} << ((at * 7 + 3) % 64);
    ASSERT_EQ(text::ByteMask64(p, '>'), want) << at;
    ASSERT_EQ(text::portable::ByteMask64(p, '>'), want) << at;
  }
}

// Runs of every length up to past two blocks, copied whole and nothing
// around them touched.
TEST(ShortCopy, CopiesTheRunAndNothingElse) {
  for (size_t len = 0; len <= 40; ++len) {
    std::string src(len, ' ');
    for (size_t i = 0; i < len; ++i) src[i] = static_cast<char>('a' + i % 26);
    for (auto copy : {text::CopyShort, text::portable::CopyShort}) {
      std::string dst(len + 2, '#');
      copy(dst.data() + 1, src.data(), len);
      ASSERT_EQ(dst, "#" + src + "#") << len;
    }
  }
}

}  // namespace
