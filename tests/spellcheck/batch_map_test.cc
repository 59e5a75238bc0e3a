#include "host/batch_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "spellcheck/checkpoint.h"

namespace {

using SpellCheck::BatchMap;

std::vector<std::pair<int64_t, std::string>> Entries(const BatchMap& m) {
  std::vector<std::pair<int64_t, std::string>> out;
  for (const auto& [k, text] : m) out.emplace_back(k, std::string(text));
  return out;
}

TEST(BatchMap, HoldsNumberedTextsInOrderEmptyOnesIncluded) {
  BatchMap m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.begin(), m.end());
  m.Append("");  // an empty batch 0, as a long first caption leaves it
  m.Append("자막 하나\r\n");
  m.Append("둘\r\n");
  m.ExtendLastWithLineEnd("셋");
  m.Append("");
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(Entries(m), (std::vector<std::pair<int64_t, std::string>>{
                            {0, ""}, {1, "자막 하나\r\n"}, {2, "둘\r\n셋\r\n"}, {3, ""}}));
  EXPECT_EQ(m[1], "자막 하나\r\n");
  EXPECT_EQ(m.at(2), "둘\r\n셋\r\n");
  EXPECT_EQ(m[3], "");
  EXPECT_THROW(m.at(4), std::out_of_range);
  EXPECT_THROW(m.at(-1), std::out_of_range);

  EXPECT_EQ(m, (BatchMap{{0, ""}, {1, "자막 하나\r\n"}, {2, "둘\r\n셋\r\n"}, {3, ""}}));
  // The same bytes cut at other places are other batches.
  EXPECT_NE(m, (BatchMap{{0, "자막 하나\r\n"}, {1, "둘\r\n셋\r\n"}, {2, ""}, {3, ""}}));
  EXPECT_NE(m, (BatchMap{{0, ""}, {1, "자막 하나\r\n"}, {2, "둘\r\n셋\r\n"}}));
}

TEST(BatchMap, RefusesALiteralWithGapsOrOutOfOrder) {
  EXPECT_THROW((BatchMap{{1, "a"}}), std::invalid_argument);
  EXPECT_THROW((BatchMap{{0, "a"}, {2, "b"}}), std::invalid_argument);
  EXPECT_THROW((BatchMap{{1, "b"}, {0, "a"}}), std::invalid_argument);
  EXPECT_THROW((BatchMap{{0, "a"}, {0, "b"}}), std::invalid_argument);
}

TEST(BatchMap, CopiesMovesAndFrees) {
  BatchMap a{{0, "가\r\n"}, {1, "나\r\n"}};
  BatchMap copy = a;
  copy.Append("다\r\n");
  EXPECT_EQ(a.size(), 2u) << "a copy is its own";
  BatchMap moved = std::move(copy);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[2], "다\r\n");

  BatchMap().swap(moved);
  EXPECT_TRUE(moved.empty());
  a.clear();
  EXPECT_EQ(a, BatchMap{});
}

// Stored checkpoints carry this digest: a resumed check matches it against the
// batches read again, so it must not change with the map's layout.
TEST(BatchesDigest, IsStableAcrossVersions) {
  EXPECT_EQ(SpellCheck::BatchesDigest(
                BatchMap{{0, ""}, {1, "자막 하나\r\n"}, {2, "둘째 줄\r\nthird\r\n"}}),
            "3:f516c5ed17e61be5");
  EXPECT_EQ(SpellCheck::BatchesDigest(BatchMap{}), "0:14650fb0739d0383");
}

}  // namespace
