#include "formats/find_byte.h"

#include <gtest/gtest.h>

#include <string>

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
        ASSERT_EQ(formats::FindByte(p, end, '<'), want) << len << " " << hit;
        const char* either = second < len && (!want || second < hit) ? p + second : want;
        ASSERT_EQ(formats::FindEitherByte(p, end, '\n', '<'), either) << len << " " << hit;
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
          ASSERT_EQ(formats::FindLtThenFolded(p, end, 's', 'p'), want) << len << " " << hit;
          const bool comment = hit + 1 < len && next == '!';
          const bool closing = hit + 2 < len && next == '/' && (third | 0x20) == 'b';
          const char* closer = comment || closing ? p + hit : nullptr;
          for (bool wide : {true, false}) {
            formats::SetWideSearchForTesting(wide);
            ASSERT_EQ(formats::FindCommentOrClosingFar(p, end, 'b'), closer)
                << len << " " << hit << " " << next << third;
          }
          formats::SetWideSearchForTesting(true);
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
        ASSERT_EQ(formats::FindAnyOf3(p, p + len, '<', '\n', '&'), want) << len << " " << hit;
      }
    }
  }
}

}  // namespace
