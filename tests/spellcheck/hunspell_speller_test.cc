// The offline speller with the Korean dictionary of the system (hunspell-ko,
// installed by scripts/install-deps.sh). The expected corrections are what
// that dictionary suggests first.
#include "spellcheck/hunspell_speller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "spellcheck/spell_result.h"

namespace {

using SpellCheck::HunspellSpeller;

// Loading the dictionary takes about a second: the tests of one process share
// one speller, made again only after a test used it up.
class HunspellSpellerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (speller_) return;
    auto s = HunspellSpeller::OpenKorean();
    ASSERT_TRUE(s.ok()) << s.error();
    speller_ = std::move(*s).release();
  }
  static void TearDownTestSuite() {
    delete speller_;
    speller_ = nullptr;
  }
  // Hands the shared speller to a test that leaves it unusable.
  static std::unique_ptr<HunspellSpeller> TakeSpeller() {
    std::unique_ptr<HunspellSpeller> s(speller_);
    speller_ = nullptr;
    return s;
  }
  static HunspellSpeller* speller_;
};
HunspellSpeller* HunspellSpellerTest::speller_ = nullptr;

TEST_F(HunspellSpellerTest, MarksKnownMisspellingsWithTheDictionarysSuggestion) {
  struct Case {
    std::string caption, html;
  } cases[] = {
      {"어제 그 일은 잘 됬다.", "어제 그 일은 잘 <em class='red_text'>됐다</em>."},
      {"그럼 제가 할께요.", "그럼 제가 <em class='red_text'>할게요</em>."},
      {"몇일 동안 비가 왔어요.", "<em class='red_text'>며칠</em> 동안 비가 왔어요."},
      {"오랫만에 만났네요!", "<em class='red_text'>오랜만에</em> 만났네요!"},
      {"설겆이는 내가 할게.", "<em class='red_text'>설거지는</em> 내가 할게."},
      {"정말 어의없다", "정말 <em class='red_text'>어이없다</em>"},
      // correct sentences come back unmarked
      {"오늘은 날씨가 정말 좋네요.", "오늘은 날씨가 정말 좋네요."},
      {"안녕하세요, 여러분!", "안녕하세요, 여러분!"},
      {"우리 내일 다시 만나요.", "우리 내일 다시 만나요."},
      // markup characters are escaped, numbers and Latin words pass
      {"<i>TV를 3시간</i> & 됬어",
       "&lt;i&gt;TV를 3시간&lt;/i&gt; &amp; <em class='red_text'>됐어</em>"},
  };
  for (const auto& c : cases) {
    auto msg = speller_->Check(c.caption + "\r\n");
    ASSERT_TRUE(msg.ok()) << msg.error();
    EXPECT_EQ(msg->HTML, c.html + "<br>") << c.caption;
  }
}

// The batches of one job: one row per caption, line breaks kept, each
// distinct word looked up once across batches, and an interrupt ends the next
// check.
TEST_F(HunspellSpellerTest, BatchesOfOneJob) {
  std::unique_ptr<HunspellSpeller> owned = TakeSpeller();  // interrupted at the end
  HunspellSpeller& s = *owned;
  const size_t before = s.WordsLookedUp();
  const std::string batch = "됬던 & <끝>\r\n안녕하셨어요↵여러분들\r\n\r\n몇일이나\r\n";
  auto msg = s.Check(batch);
  ASSERT_TRUE(msg.ok()) << msg.error();
  EXPECT_EQ(msg->OriginHTML, "됬던 &amp; &lt;끝&gt;<br>안녕하셨어요↵여러분들<br><br>몇일이나<br>");
  EXPECT_EQ(msg->ErrataCount, 2);
  std::vector<SpellCheck::SpellResult> rows;
  ASSERT_TRUE(SpellCheck::AppendBatchRows(batch, msg->OriginHTML, msg->HTML, rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].HTML, "<em class='red_text'>됐던</em> &amp; &lt;끝&gt;");
  EXPECT_EQ(rows[1].HTML, "안녕하셨어요↵여러분들");
  EXPECT_EQ(rows[2].HTML, "<em class='red_text'>며칠이나</em>");
  EXPECT_EQ(s.WordsLookedUp(), before + 5);

  auto again = s.Check("여러분들 됬던 몇일이나 됬던\r\n");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->HTML,
            "여러분들 <em class='red_text'>됐던</em> <em class='red_text'>며칠이나</em> "
            "<em class='red_text'>됐던</em><br>");
  EXPECT_EQ(s.WordsLookedUp(), before + 5);
  EXPECT_FALSE(s.Paced());

  s.Interrupt();
  EXPECT_FALSE(s.Check("안녕하세요\r\n").ok());
}

TEST(TuneAffixForSpeed, ReplacesBothSuggestionLimitsOnce) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"SET UTF-8\nMAXCPDSUGS 4\nMAXNGRAMSUGS 4\nMAXDIFF 0\n",
       "SET UTF-8\nMAXDIFF 0\nMAXNGRAMSUGS 0\nMAXCPDSUGS 0\n"},
      {"SET UTF-8\r\nMAXNGRAMSUGS\t2\r\nMAXNGRAMSUGSX 1\r\nTRY abc",
       "SET UTF-8\r\nMAXNGRAMSUGSX 1\r\nTRY abc\nMAXNGRAMSUGS 0\nMAXCPDSUGS 0\n"},
      {"", "MAXNGRAMSUGS 0\nMAXCPDSUGS 0\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(SpellCheck::TuneAffixForSpeed(c.in), c.want) << c.in;
}

TEST(HunspellSpeller, MissingDictionaryIsAnError) {
  auto s = HunspellSpeller::Open({"/nonexistent/ko_KR.aff", "/nonexistent/ko_KR.dic"});
  EXPECT_FALSE(s.ok());
}

}  // namespace
