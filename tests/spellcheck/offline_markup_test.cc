#include "spellcheck/offline_markup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "spellcheck/spell_result.h"

namespace {

using SpellCheck::MarkBatch;
using SpellCheck::WordVerdict;

// A dictionary of a few words; every other word is known. Records the words
// it was asked about.
struct TableLookup {
  std::map<std::string, WordVerdict, std::less<>> unknown = {
      {"됬다", {false, "됐다"}},
      {"할께요", {false, "할게요"}},
      {"쀍쀍", {false, ""}},
      {"뷁", {false, "a<b>&"}},
  };
  std::vector<std::string> asked;
  WordVerdict known;

  SpellCheck::WordLookup fn() {
    return [this](std::string_view w) -> const WordVerdict* {
      asked.emplace_back(w);
      auto it = unknown.find(w);
      return it == unknown.end() ? &known : &it->second;
    };
  }
};

TEST(MarkBatch, RendersLikeTheOnlineSpeller) {
  struct Case {
    const char* what;
    std::string batch;
    std::string origin, html, notag;
    int64_t errata;
  } cases[] = {
      {"unknown word replaced by its first suggestion", "밥을 먹었는데 됬다.\r\n",
       "밥을 먹었는데 됬다.<br>", "밥을 먹었는데 <em class='red_text'>됐다</em>.<br>",
       "밥을 먹었는데 됐다.<br>", 1},
      {"no suggestion: kept and marked", "쀍쀍 하네\r\n", "쀍쀍 하네<br>",
       "<em class='red_text'>쀍쀍</em> 하네<br>", "쀍쀍 하네<br>", 1},
      {"one piece per caption, empty piece last", "됬다\r\n할께요\r\n", "됬다<br>할께요<br>",
       "<em class='red_text'>됐다</em><br><em class='red_text'>할게요</em><br>",
       "됐다<br>할게요<br>", 2},
      {"markup characters escaped, also in suggestions", "<b>됬다</b> & 뷁\r\n",
       "&lt;b&gt;됬다&lt;/b&gt; &amp; 뷁<br>",
       "&lt;b&gt;<em class='red_text'>됐다</em>&lt;/b&gt; &amp; "
       "<em class='red_text'>a&lt;b&gt;&amp;</em><br>",
       "&lt;b&gt;됐다&lt;/b&gt; &amp; a&lt;b&gt;&amp;<br>", 2},
      {"line-break sign and punctuation split words", "됬다↵할께요?!\r\n", "됬다↵할께요?!<br>",
       "<em class='red_text'>됐다</em>↵<em class='red_text'>할게요</em>?!<br>", "됐다↵할게요?!<br>",
       2},
      {"a lone LF stays inside its line", "됬다\n끝\r\n", "됬다\n끝<br>",
       "<em class='red_text'>됐다</em>\n끝<br>", "됐다\n끝<br>", 1},
      {"empty batch", "", "", "", "", 0},
      {"empty caption keeps its piece", "\r\n됬다\r\n", "<br>됬다<br>",
       "<br><em class='red_text'>됐다</em><br>", "<br>됐다<br>", 1},
      {"invalid UTF-8 copied, never part of a word", "됬다\xff됬다\r\n", "됬다\xff됬다<br>",
       "<em class='red_text'>됐다</em>\xff<em class='red_text'>됐다</em><br>", "됐다\xff됐다<br>",
       2},
  };
  for (const auto& c : cases) {
    TableLookup dict;
    auto msg = MarkBatch(c.batch, dict.fn());
    ASSERT_TRUE(msg.has_value()) << c.what;
    EXPECT_EQ(msg->OriginHTML, c.origin) << c.what;
    EXPECT_EQ(msg->HTML, c.html) << c.what;
    EXPECT_EQ(msg->NotagHTML, c.notag) << c.what;
    EXPECT_EQ(msg->ErrataCount, c.errata) << c.what;
  }
}

TEST(MarkBatch, LooksUpOnlyWordsHoldingHangul) {
  TableLookup dict;
  auto msg = MarkBatch("OK 2024년 TV를 봤다, 123 abc ㅋㅋ\r\n", dict.fn());
  ASSERT_TRUE(msg.has_value());
  EXPECT_EQ(dict.asked, (std::vector<std::string>{"2024년", "TV를", "봤다", "ㅋㅋ"}));
}

TEST(MarkBatch, RowsPairWithTheCaptionsSent) {
  TableLookup dict;
  const std::string batch = "됬다 & <끝>\r\n할께요\r\n";
  auto msg = MarkBatch(batch, dict.fn());
  ASSERT_TRUE(msg.has_value());
  std::vector<SpellCheck::SpellResult> rows;
  ASSERT_TRUE(SpellCheck::AppendBatchRows(batch, msg->OriginHTML, msg->HTML, rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].OriginHTML, "됬다 &amp; &lt;끝&gt;");
  EXPECT_EQ(rows[1].HTML, "<em class='red_text'>할게요</em>");
}

TEST(MarkBatch, StopsWhenTheLookupStops) {
  const WordVerdict known;
  int calls = 0;
  auto msg = MarkBatch("하나 둘 셋\r\n", [&](std::string_view) -> const WordVerdict* {
    return ++calls == 2 ? nullptr : &known;
  });
  EXPECT_FALSE(msg.has_value());
  EXPECT_EQ(calls, 2);
}

}  // namespace
