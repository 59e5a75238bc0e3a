/*
 * Tests how captions are cut into words and rendered as a speller's reply, with a small table as
 * the lookup instead of a dictionary. ForEachWord finds the Korean words of a line and tells which
 * are glued to a neighbouring token. MarkBatch asks the lookup about the words of a batch and
 * builds the original, the marked and the plain text and an error count from the verdicts. The
 * last tests pair that reply with the captions sent and let the lookup end the work early.
 */
#include "spellcheck/offline_markup.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "spellcheck/spell_result.h"

namespace {

using SpellCheck::ForEachWord;
using SpellCheck::MarkBatch;
using SpellCheck::WordVerdict;

// Verdicts for a few words; every other word is fine. Records what it was
// asked about, a glued word with a '+' in front.
struct TableLookup {
  // The transparent std::less lets find take a string_view without building a string first.
  std::map<std::string, WordVerdict, std::less<>> verdicts = {
      {"됬다", {WordVerdict::kCorrection, "됐다"}},
      {"할께요", {WordVerdict::kCorrection, "할게요"}},
      {"쀍쀍", {WordVerdict::kOffer, ""}},
      {"뷁", {WordVerdict::kCorrection, "a<b>&"}},
      {"먹었었어", {WordVerdict::kOffer, "먹었어"}},
      {"미사카", {WordVerdict::kName, ""}},
  };
  std::vector<std::string> asked;

  // The lambda points back to this object, which must outlive the lookup it gives out. A word
  // outside the table gets a default verdict and stays unmarked; an empty optional would instead
  // end the whole batch.
  SpellCheck::WordLookup fn() {
    return [this](std::string_view w, bool attached) -> std::optional<WordVerdict> {
      asked.push_back((attached ? "+" : "") + std::string(w));
      auto it = verdicts.find(w);
      return it == verdicts.end() ? WordVerdict{} : it->second;
    };
  }
};

// The marked text shows the suggestion of a correction and of an offer, but the plain text takes
// over just the correction: 먹었었어 is shown as 먹었어 and stays 먹었었어 in the plain text. Offers and
// names count as errata like corrections do.
TEST(MarkBatch, RendersLikeTheOnlineSpeller) {
  struct Case {
    const char* what;
    std::string batch;
    std::string origin, html, notag;
    int64_t errata;
  } cases[] = {
      {"a correction shows the suggestion", "밥을 먹었는데 됬다.\r\n", "밥을 먹었는데 됬다.<br>",
       "밥을 먹었는데 <em class='red_text'>됐다</em>.<br>", "밥을 먹었는데 됐다.<br>", 1},
      {"an offer without a suggestion: kept and marked", "쀍쀍 하네\r\n", "쀍쀍 하네<br>",
       "<em class='red_text offer_only'>쀍쀍</em> 하네<br>", "쀍쀍 하네<br>", 1},
      {"an offer shows its suggestion, the plain text keeps the word", "먹었었어\r\n",
       "먹었었어<br>", "<em class='red_text offer_only'>먹었어</em><br>", "먹었었어<br>", 1},
      {"a name is marked unchanged", "미사카, 안녕\r\n", "미사카, 안녕<br>",
       "<em class='violet_text'>미사카</em>, 안녕<br>", "미사카, 안녕<br>", 1},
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

// Which runs are words, and which of them are glued to a number, a Latin word
// or a closing quote: those are a counter or particle of that token.
TEST(ForEachWord, WordsAndWhatTheyAreGluedTo) {
  // Gluing works on both sides: in 제1장 the syllables before and after the digit are both attached.
  // An opening quote does not attach, so 약혼 stands alone while 으로 behind the closing quote is
  // attached. After a space a word is free again, even behind dots. Single letters such as ㅋㅋ are
  // no words, and an invalid byte splits a word without attaching its halves.
  struct Case {
    std::string line;
    std::vector<std::string> words;  // '+' in front: attached
  } cases[] = {
      {"OK 2024년 TV를 봤다, 123 abc ㅋㅋ", {"+년", "+를", "봤다"}},
      {"레벨 3이상의 130살입니다", {"레벨", "+이상의", "+살입니다"}},
      {"제1장 A급", {"+제", "+장", "+급"}},
      {"'engaged'를 '약혼'으로", {"+를", "약혼", "+으로"}},
      {"\"사텐\"이 (미사카)는 [끝]", {"사텐", "+이", "미사카", "+는", "끝"}},
      {"말... '그래' ...됬어", {"말", "그래", "됬어"}},
      {"- 그래, 됬어 좋아ㅋㅋ", {"그래", "됬어", "좋아"}},
      {"「토키와다이」의 ‘우이하루’가", {"토키와다이", "+의", "우이하루", "+가"}},
      {"가\xff나", {"가", "나"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // The callback agrees to go on after each word, and the call must then return true, also for
    // the empty line, where it is not called.
    EXPECT_TRUE(ForEachWord(c.line, [&](std::string_view w, bool attached) {
      got.push_back((attached ? "+" : "") + std::string(w));
      return true;
    }));
    EXPECT_EQ(got, c.words) << c.line;
  }
}

// AppendBatchRows splits the reply at its br tags, so the angle brackets of a caption have to be
// escaped; a caption with that tag in its text would otherwise count as two lines.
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

// The second of three words gets an empty optional: the third is not asked about, so the count
// stays at 2, and no partial message comes back.
TEST(MarkBatch, StopsWhenTheLookupStops) {
  int calls = 0;
  auto msg = MarkBatch("하나 둘 셋\r\n", [&](std::string_view, bool) -> std::optional<WordVerdict> {
    if (++calls == 2) return std::nullopt;
    return WordVerdict{};
  });
  EXPECT_FALSE(msg.has_value());
  EXPECT_EQ(calls, 2);
}

}  // namespace
