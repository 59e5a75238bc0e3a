// The offline speller with the Korean dictionary of the system (hunspell-ko,
// installed by scripts/install-deps.sh). The expected corrections are what
// that dictionary suggests first.
#include "spellcheck/hunspell_speller.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "spellcheck/spell_result.h"
#include "spellcheck/user_dictionary.h"

namespace {

using SpellCheck::HunspellSpeller;

std::unique_ptr<HunspellSpeller> speller(SpellCheck::OfflineRules rules = {}) {
  auto s = HunspellSpeller::OpenKorean(rules);
  EXPECT_TRUE(s.ok()) << s.error();
  return s ? std::move(*s) : nullptr;
}

// Checks a file of captions as a job does: the whole file read first, then
// batch by batch (one caption a batch here); the rows' `html`.
std::vector<std::string> checkFile(HunspellSpeller& s, const std::vector<std::string>& captions) {
  SpellCheck::BatchMap batches;
  for (const std::string& c : captions) batches.Append(c + "\r\n");
  s.Prepare(batches);
  std::vector<std::string> html;
  for (const auto& [k, text] : batches) {
    auto msg = s.Check(std::string(text));
    EXPECT_TRUE(msg.ok()) << msg.error();
    std::vector<SpellCheck::SpellResult> rows;
    EXPECT_TRUE(SpellCheck::AppendBatchRows(text, msg->OriginHTML, msg->HTML, rows));
    for (auto& r : rows) html.push_back(r.HTML);
  }
  return html;
}

// The misspellings every version of the offline speller must keep marking
// with their correction: in a file that writes each once, and in one that
// writes each the same wrong way again and again.
TEST(HunspellSpeller, MarksCommonMisspellingsWithTheirCorrection) {
  struct Case {
    std::string caption, html;
  } cases[] = {
      {"어제 그 일은 잘 됬다.", "어제 그 일은 잘 <em class='red_text'>됐다</em>."},
      {"그럼 제가 할께요.", "그럼 제가 <em class='red_text'>할게요</em>."},
      {"몇일 동안 비가 왔어요.", "<em class='red_text'>며칠</em> 동안 비가 왔어요."},
      {"오랫만에 만났네요!", "<em class='red_text'>오랜만에</em> 만났네요!"},
      {"설겆이는 내가 할게.", "<em class='red_text'>설거지는</em> 내가 할게."},
      {"정말 어의없다", "정말 <em class='red_text'>어이없다</em>"},
      {"됬던 일이야", "<em class='red_text'>됐던</em> 일이야"},
      {"몇일이나 걸려?", "<em class='red_text'>며칠이나</em> 걸려?"},
      {"3시간이나 됬어", "3시간이나 <em class='red_text'>됐어</em>"},
      // correct sentences come back unmarked
      {"오늘은 날씨가 정말 좋네요.", "오늘은 날씨가 정말 좋네요."},
      {"안녕하세요, 여러분!", "안녕하세요, 여러분!"},
      {"우리 내일 다시 만나요.", "우리 내일 다시 만나요."},
      // markup characters are escaped, numbers and Latin words pass
      {"<i>TV를 3시간</i> & 됬어",
       "&lt;i&gt;TV를 3시간&lt;/i&gt; &amp; <em class='red_text'>됐어</em>"},
  };
  for (int times : {1, 5}) {
    std::vector<std::string> captions, want;
    for (int i = 0; i < times; ++i) {
      for (const auto& c : cases) {
        captions.push_back(c.caption);
        want.push_back(c.html);
      }
    }
    auto s = speller();
    ASSERT_TRUE(s);
    EXPECT_EQ(checkFile(*s, captions), want) << times << " times";
  }
}

// Correct captions the dictionary alone would "correct" (사텐 → 사댄, 잠깐만요 →
// 잠깐만이, "3이상의" → "이상의"): unmarked, or a recurring name offered once.
TEST(HunspellSpeller, CorrectCaptionsStayUnchanged) {
  const std::vector<std::string> captions = {
      "사텐, 잠깐만요!",
      "레벨 3이상의 능력자야",
      "아빠는 130살입니다",
      "'engaged'를 '약혼'으로",
      "얼음연못에 빠졌어",
      "엄마가 바꿔달래",
      "사텐은 어디 있어?",
      "사텐이 그랬어",
      "저도요",
      "거짓말했대요!",
      "사텐",
  };
  auto s = speller();
  ASSERT_TRUE(s);
  const auto html = checkFile(*s, captions);
  ASSERT_EQ(html.size(), captions.size());
  EXPECT_EQ(html[0], "<em class='violet_text'>사텐</em>, 잠깐만요!");
  for (size_t i = 1; i < captions.size(); ++i) EXPECT_EQ(html[i], captions[i]);
}

// The user's words are known to every speller made after they were added.
TEST(HunspellSpeller, UserWordsAreKnown) {
  char folder[] = "/tmp/zarvo-userdict-XXXXXX";
  ASSERT_TRUE(::mkdtemp(folder));
  SpellCheck::SetUserDictionaryPath(std::string(folder) + "/words.txt");
  auto before = speller();
  ASSERT_TRUE(SpellCheck::AddUserWord("미사카").ok());
  auto after = speller();
  ASSERT_TRUE(before && after);
  EXPECT_NE(checkFile(*before, {"미사카가 왔어"}).at(0).find("<em class="), std::string::npos);
  EXPECT_EQ(checkFile(*after, {"미사카가 왔어", "미사카"}),
            (std::vector<std::string>{"미사카가 왔어", "미사카"}));
  SpellCheck::SetUserDictionaryPath("");
  std::filesystem::remove_all(folder);
}

// One job's batches: one row per caption, line breaks kept; an interrupt ends
// the next check.
TEST(HunspellSpeller, BatchesOfOneJob) {
  auto owned = speller();
  ASSERT_TRUE(owned);
  HunspellSpeller& s = *owned;
  const std::string batch = "됬던 & <끝>\r\n안녕하셨어요↵여러분들\r\n\r\n몇일이나\r\n";
  SpellCheck::BatchMap batches{{0, batch}, {1, "여러분들 됬던 몇일이나 됬던\r\n"}};
  s.Prepare(batches);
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

  auto again = s.Check("여러분들 됬던 몇일이나 됬던\r\n");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->HTML,
            "여러분들 <em class='red_text'>됐던</em> <em class='red_text'>며칠이나</em> "
            "<em class='red_text'>됐던</em><br>");
  EXPECT_FALSE(s.Paced());

  s.Interrupt();
  EXPECT_FALSE(s.Check("안녕하세요\r\n").ok());
}

// Spellers of several jobs share one dictionary and its answers, from any
// thread; a word is given suggestions once for all of them.
TEST(SharedDictionary, OneDictionaryForEveryThread) {
  auto files = SpellCheck::FindKoreanDictionary();
  ASSERT_TRUE(files.ok()) << files.error();
  auto a = SpellCheck::SharedDictionary::Get(*files);
  auto b = SpellCheck::SharedDictionary::Get(*files);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->get(), b->get());
  SpellCheck::SharedDictionary& d = **a;
  d.ForgetWords();

  const std::vector<std::string> words = {"됬다", "할께요", "몇일이나", "오랫만에", "설겆이",
                                          "사람", "됬어요", "어의없다", "희안하네", "왠일이야"};
  std::atomic<bool> stop{false};
  d.Prepare(words, stop);  // on two threads on a two-core machine
  EXPECT_EQ(d.SuggestionsMade(), words.size());
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        for (const std::string& w : words) {
          if (d.Known(w) != (w == "사람")) ++wrong;
          if (w != "사람" && d.Suggestions(w).empty()) ++wrong;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(d.SuggestionsMade(), words.size());
  EXPECT_EQ(d.Suggestions("됬다").front(), "됐다");

  // A stop before the start leaves the words for later.
  d.ForgetWords();
  stop = true;
  d.Prepare(words, stop);
  EXPECT_EQ(d.SuggestionsMade(), 0u);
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
