/*
 * Runs tables of literal inputs through MakeBatches, IsBlankCaption and ParseSaveValues, comparing
 * each result with the row's expected value. Failures print the row's name or input to tell rows
 * apart.
 */
#include "formats/batching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> OfSizes(std::initializer_list<size_t> sizes) {
  std::vector<std::string> v;
  for (size_t n : sizes) v.emplace_back(n, 'a');
  return v;
}

// A caption costs its length plus two for CR LF, and joins a batch only while the total stays
// below 300: 102 + 152 = 254, but adding 62 would give 316. One of 298 costs 300, so it closes
// batch 0 while still empty.
TEST(MakeBatches, ClosesABatchBeforeItReaches300Bytes) {
  const struct {
    const char* name;
    std::vector<std::string> captions;
    std::vector<size_t> batchSizes;
  } cases[] = {
      {"100/150/60", OfSizes({100, 150, 60}), {254, 62}},
      {"one of 297 fits", OfSizes({297}), {299}},
      {"one of 298 leaves batch 0 empty", OfSizes({298}), {0, 300}},
      {"148+148 opens a second batch", OfSizes({148, 148}), {150, 150}},
      {"long caption is never split", OfSizes({10, 500, 10}), {12, 502, 12}},
      {"empty captions still take CR LF", OfSizes({0, 0}), {4}},
  };
  for (const auto& c : cases) {
    auto batches = formats::MakeBatches(c.captions);
    std::vector<size_t> sizes;
    // Numbers run from 0 without gaps; an empty batch uses one too.
    int64_t expectNumber = 0;
    std::string joined;
    for (const auto& [number, text] : batches) {
      EXPECT_EQ(number, expectNumber++) << c.name;
      sizes.push_back(text.size());
      joined += text;
    }
    EXPECT_EQ(sizes, c.batchSizes) << c.name;
    std::string want;
    for (const auto& t : c.captions) want += t + "\r\n";
    EXPECT_EQ(joined, want) << c.name << ": captions in order, each with CR LF";
  }
}

// U+00A0 and U+3000 count as white space; the literal text &nbsp; and a lone lead byte do not.
TEST(IsBlankCaption, EmptyOrOnlyWhiteSpace) {
  const struct {
    std::string text;
    bool blank;
  } cases[] = {
      {"", true},
      {" ", true},
      {"\t \r\n", true},
      {"\xC2\xA0", true},
      {"\xE3\x80\x80 ", true},
      {"a", false},
      {" a ", false},
      {"\xE2\x86\xB5", false},
      {"&nbsp;", false},
      {"\xC2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(formats::IsBlankCaption(c.text), c.blank) << c.text;
}

// Order comes from the array alone: idx may repeat or be absent, but a string there is refused. CR
// LF and a lone LF each become one U+21B5.
TEST(ParseSaveValues, TakesValuesByPositionAndRefusesMalformedPayloads) {
  const struct {
    const char* payload;
    bool ok;
    std::vector<std::string> values;
  } cases[] = {
      {R"([{"idx":0,"value":"a"},{"idx":0,"value":"b"}])", true, {"a", "b"}},
      {R"([{"idx":7,"value":"x"},{"value":"y"}])", true, {"x", "y"}},
      {R"([])", true, {}},
      {R"([{"idx":0,"value":"a\r\nb\nc"}])",
       true,
       {"a\xE2\x86\xB5"
        "b\xE2\x86\xB5"
        "c"}},
      {"not json", false, {}},
      {R"({"idx":0,"value":"a"})", false, {}},
      {R"([{"idx":"0","value":"a"}])", false, {}},
      {R"([{"idx":0,"value":1}])", false, {}},
      {R"([{"idx":0}])", false, {}},
      {R"([{"idx":0,"value":null}])", false, {}},
      {R"(["a"])", false, {}},
  };
  for (const auto& c : cases) {
    auto r = formats::ParseSaveValues(c.payload);
    // ASSERT stops here on a mismatch, before r is dereferenced below.
    ASSERT_EQ(r.ok(), c.ok) << c.payload;
    if (c.ok) {
      EXPECT_EQ(*r, c.values) << c.payload;
    }
  }
}

}  // namespace
