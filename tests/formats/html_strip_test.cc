/*
 * Checks the functions that strip HTML markup from caption text and turn line-break tags into a
 * sign. StripTags, ReplaceAll and BreakTagEnd are compared with fixed tables. The combined
 * StripTagsWithBreaks forms do both jobs in one call, so they are checked against replacing first
 * and stripping second, on chosen cases and then on generated ones.
 */
#include "formats/html_strip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What follows the "<" decides. Before a space, a digit or the end of the text it is plain text,
// but an unfinished tag such as "cut <i" is dropped to the end. A ">" inside a quoted attribute
// value does not close the tag, and character references pass through undecoded.
TEST(StripTags, RemovesMarkupTheWayAnHtmlTokenizerSeesIt) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"no markup", "no markup"},
      {"<i>Hi</i> there", "Hi there"},
      {"<font color=\"#ffff00\">\xEB\x85\xB8\xEB\x9E\x80</font> \xEA\xB8\x80\xEC\x94\xA8",
       "\xEB\x85\xB8\xEB\x9E\x80 \xEA\xB8\x80\xEC\x94\xA8"},
      {"a <b title=\"x>y\">bold</b>", "a bold"},
      {"a <b title='x>y'>bold</b>", "a bold"},
      {"&nbsp; &amp; &lt;b&gt;", "&nbsp; &amp; &lt;b&gt;"},
      {"1 < 2 and 3 <= 4", "1 < 2 and 3 <= 4"},
      {"<3 love", "<3 love"},
      {"a</>b", "ab"},
      {"a</ bogus>b", "ab"},
      {"a</3>b", "ab"},
      {"a<!-- note -->b", "ab"},
      {"a<!-- x -- y -->b", "ab"},
      {"a<!-->b", "ab"},
      {"a<!--->b", "ab"},
      {"a<!DOCTYPE x>b", "ab"},
      {"a<?xml x?>b", "ab"},
      {"x <", "x <"},
      {"x </", "x </"},
      {"keep <i>open", "keep open"},
      {"cut <i", "cut "},
      {"cut <!-- never closed", "cut "},
      {"<BR/>line", "line"},
      {"\xE2\x86\xB5 sign", "\xE2\x86\xB5 sign"},
  };
  for (const auto& c : cases) EXPECT_EQ(formats::StripTags(c.in), c.want) << c.in;
}

TEST(ReplaceAll, EveryOccurrence) {
  EXPECT_EQ(formats::ReplaceAll("a<br>b<br>", "<br>", "|"), "a|b|");
  EXPECT_EQ(formats::ReplaceAll("<BR>", "<br>", "|"), "<BR>");
  EXPECT_EQ(formats::ReplaceAll("", "<br>", "|"), "");
  // Matches are taken left to right and the output is not searched again, so the brackets left
  // around each replacement stay as text.
  EXPECT_EQ(formats::ReplaceAll("<<br><b<br>>", "<br>", "|"), "<|<b|>");
  EXPECT_EQ(formats::ReplaceAll("x<br", "<br>", "|"), "x<br");
}

// The result is the index just past the closing bracket, so the form with a space and a slash
// gives 6. Anything else gives npos, including a tag cut short or one with an attribute.
TEST(BreakTagEnd, AnyLetterCaseWithSlashOrSpaces) {
  const struct {
    const char* in;
    size_t end;
  } cases[] = {
      {"<br>", 4},
      {"<BR>x", 4},
      {"<bR/>", 5},
      {"<br />", 6},
      {"<br\n>", 5},
      {"<br", std::string_view::npos},
      {"<bra>", std::string_view::npos},
      {"<br x>", std::string_view::npos},
      {"<b>", std::string_view::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(formats::BreakTagEnd(c.in, 0), c.end) << c.in;
}

// Line-break tags are replaced before markup is stripped, also where one sits
// inside other markup and so changes where that markup ends.
TEST(StripTagsWithBreaks, SameAsReplacingThenStripping) {
  const std::string sign = "\xE2\x86\xB5";
  const char* cases[] = {
      "",
      "a<br>b",
      "<br><br>",
      "<i>a</i><br><b>b</b>",
      "x<br",
      "<<br>",
      "</<br>",
      "a<font <br>x",
      "a<font <br>x>y",
      "<b title=\"<br>\">t",
      "<b t=<br>>t",
      "<!<br>>t",
      "<!-- a <br> -->t",
      "<!--<br>-->t",
      "a --<br>> -->t",
      "<?x<br>>t",
      "</x<br>>t",
      "1 < 2<br>3",
      "<BR>a<Br>",
      "open <i",
  };
  for (const char* c : cases) {
    // The prefix proves that the function appends to the output and leaves what was there.
    std::string got = "keep:";
    formats::StripTagsWithBreaksTo(c, sign, got);
    std::string replaced;
    formats::ReplaceBreakTagsTo(c, sign, replaced);
    EXPECT_EQ(got, "keep:" + formats::StripTags(replaced)) << c;
  }
}

}  // namespace

namespace {

// The same over many texts made of pieces of markup, line-break tags, quotes,
// comment ends and text, in every order.
TEST(StripTagsWithBreaks, SameAsReplacingThenStrippingOverMixedPieces) {
  const std::string sign = "\xE2\x86\xB5";
  const char* pieces[] = {"a", "<br>", "<BR/>", "<br", "<i>", "</i>", "<font c=\"", "\"", "'", "=",
                          ">", "<!--", "-->", "<!", "</", "<?", " ", "<", "-", "/", "b",
                          // runs of text long enough to be copied in wide steps
                          "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94 ok",
                          "a long run of plain text, thirty-nine."};
  const size_t count = sizeof pieces / sizeof pieces[0];
  // A fixed seed makes each run produce the same texts, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the upper bits are used because the low bits of such a
  // generator repeat quickly.
  uint32_t seed = 1;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int t = 0; t < 20000; ++t) {
    std::string text;
    // The length is drawn once, before the loop, giving 0 to 11 pieces; 0 covers the empty text.
    for (uint32_t k = 0, len = next() % 12; k < len; ++k) text += pieces[next() % count];
    std::string got = "keep:", scratch;
    formats::StripTagsWithBreaksTo(text, sign, got, scratch);
    std::string replaced;
    formats::ReplaceBreakTagsTo(text, sign, replaced);
    ASSERT_EQ(got, "keep:" + formats::StripTags(replaced)) << text;
    // The form that writes to a buffer gives the same, or declines.
    std::string buf(text.size(), '\0');
    // A buffer as long as the text is enough: the sign takes 3 bytes and the shortest line-break
    // tag 4, so replacing never makes the text grow.
    size_t n = formats::StripTagsWithBreaksInto(text, sign, buf.data());
    if (n != std::string::npos) {
      ASSERT_EQ("keep:" + buf.substr(0, n), got) << text;
    }
  }
}

}  // namespace
