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

}  // namespace
