/*
 * Tests a spelling job from the outside, from reading a speller's reply to the file a finished job
 * leaves behind. The first tests call the reply and row helpers directly. The Job fixture then
 * runs whole jobs against a fake speller: a job takes a map of batches, reports START, WORKING and
 * DONE with its counts, and writes the encoded rows or a marker to the upload's .tmp file. SetUp
 * resets the fake and replaces the sleep, so requests and pauses can be counted exactly. The last
 * tests cut a job short and check what its checkpoint keeps.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "fake_speller.h"
#include "host/file_util.h"
#include "spellcheck/checkpoint.h"
#include "spellcheck/job_registry.h"
#include "spellcheck/spell_check.h"
#include "spellcheck/spell_result.h"
#include "spellcheck/speller.h"

namespace {

using SpellCheck::SpellResult;
using zarvo_test::FakeSpeller;

// The callback's name with its opening parenthesis is cut wherever it occurs, the closing ");"
// just once and just at the end, after trailing white space. The two cuts are independent: a reply
// wrapped in another callback keeps its "jQuery9_9(" but still loses the ");", and what remains is
// not valid JSON.
TEST(TakeOffCallback, RemovesTheWrapperAndKeepsInnerParentheses) {
  const std::string cb = "jQuery1_2";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"jQuery1_2({\"a\":1});", "{\"a\":1}"},
      {"jQuery1_2({\"a\":1}); \r\n\t", "{\"a\":1}"},
      {"jQuery1_2({\"a\":\"x);y\"});", "{\"a\":\"x);y\"}"},    // a caption's ");" stays
      {"jQuery1_2({\"a\":\"x);\"})", "{\"a\":\"x);\"})"},      // no closing ");" at the end
      {"jQuery1_2({\"a\":\"jQuery1_2(\"});", "{\"a\":\"\"}"},  // every occurrence goes
      {"{\"a\":1}", "{\"a\":1}"},
      {"jQuery9_9({});", "jQuery9_9({}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SpellCheck::TakeOffCallback(c.in, cb), c.want) << c.in;
}

// Absent or null parts are accepted and leave the fields empty, while a part of the wrong type
// fails the whole reply: an errata_count of "1" as a string or of 1.5 is refused. Unknown keys are
// ignored. White space may surround the object, but other text after it is an error. An accepted
// reply may thus carry no result at all; AppendBatchRows is what catches that.
TEST(ReadSpellCheckMsg, StrictEnvelope) {
  struct Case {
    const char* text;
    bool ok;
    const char* origin;
    const char* html;
  } cases[] = {
      {R"({"message":{"result":{"errata_count":1,"origin_html":"a<br>","html":"b<br>","notag_html":"b"}}})",
       true, "a<br>", "b<br>"},
      {" \n{\"message\":{\"result\":{\"html\":\"h\",\"extra\":[1,2]}}}\r\n\t", true, "", "h"},
      {R"({"message":{"error":"x"}})", true, "", ""},
      {R"({"message":{"result":null}})", true, "", ""},
      {R"({})", true, "", ""},
      {R"(null)", true, "", ""},
      {R"({"message":{"result":{"errata_count":"1","html":"h"}}})", false, "", ""},
      {R"({"message":{"result":{"errata_count":1.5}}})", false, "", ""},
      {R"({"message":{"result":{"html":5}}})", false, "", ""},
      {R"({"message":{"result":{"notag_html":[]}}})", false, "", ""},
      {R"({"message":{"result":[]}})", false, "", ""},
      {R"({"message":"x"})", false, "", ""},
      {R"([])", false, "", ""},
      {R"({"message":{}} x)", false, "", ""},
      {R"({"message":{}}{})", false, "", ""},
      {"<html>error</html>", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = SpellCheck::ReadSpellCheckMsg(c.text);
    // This must stop the test on a mismatch, because the lines below read through r, which holds
    // no message after a failure.
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(r->OriginHTML, c.origin) << c.text;
    EXPECT_EQ(r->HTML, c.html) << c.text;
  }
}

// Captions are sent with CRLF at their end and come back with a lower-case br tag there; the last
// terminator may be absent on both sides. The line counts of the sent text, the origin and the
// html must agree, and an empty line in place of a caption's text is refused too. Comparing the
// two reply fields with each other would not be enough: with "both have an extra line" they agree,
// yet later rows would shift.
TEST(AppendBatchRows, EveryCaptionSentGivesExactlyOneRow) {
  struct Case {
    const char* what;
    const char* sent;
    const char* origin;
    const char* html;
    std::vector<SpellResult> want;  // empty with ok=false: mismatch
    bool ok;
  } cases[] = {
      {"two captions", "a\r\nb\r\n", "a<br>b<br>", "A<br>B<br>", {{"a", "A"}, {"b", "B"}}, true},
      {"empty batch, empty reply", "", "", "", {}, true},
      {"unterminated last caption", "a\r\nb", "a<br>b", "A<br>B", {{"a", "A"}, {"b", "B"}}, true},
      {"white space is text", " \r\n", " <br>", " <br>", {{" ", " "}}, true},
      {"upper-case tag does not split",
       "a<BR>b\r\n",
       "a<BR>b<br>",
       "A<BR>B<br>",
       {{"a<BR>b", "A<BR>B"}},
       true},
      {"origin has an extra line", "a\r\nb\r\n", "a<br>b<br><br>", "A<br>B<br>", {}, false},
      {"both have an extra line", "a\r\n", "a<br>x<br>", "A<br>X<br>", {}, false},
      {"both have a line fewer", "a\r\nb\r\n", "a b<br>", "A B<br>", {}, false},
      {"corrected line empty", "a\r\nb\r\n", "a<br>b<br>", "<br>B<br>", {}, false},
      {"origin line empty", "a\r\nb\r\n", "<br>b<br>", "A<br>B<br>", {}, false},
      {"text after the last line", "a\r\n", "a<br>z", "A<br>Z", {}, false},
      {"reply without a result", "a\r\n", "", "", {}, false},
      {"reply for an empty batch", "", "x", "X", {}, false},
  };
  for (const auto& c : cases) {
    // The row of an earlier batch shows that new rows go behind it and that a mismatch leaves the
    // vector as it was: want is empty in those cases, so just this row may remain.
    std::vector<SpellResult> rows = {{"earlier", "EARLIER"}};
    EXPECT_EQ(SpellCheck::AppendBatchRows(c.sent, c.origin, c.html, rows), c.ok) << c.what;
    std::vector<SpellResult> want = {{"earlier", "EARLIER"}};
    want.insert(want.end(), c.want.begin(), c.want.end());
    ASSERT_EQ(rows.size(), want.size()) << c.what;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].OriginHTML, want[i].OriginHTML) << c.what;
      EXPECT_EQ(rows[i].HTML, want[i].HTML) << c.what;
    }
  }
}

TEST(EncodeResults, CompactOrderedAndEscaped) {
  auto r = SpellCheck::EncodeResults(
      {{"<b>A&B</b>", "<em class='red_text'>됐</em>"}, {"x\u2028\"\\", "y\u2029"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r,
            "[{\"origin_html\":\"\\u003cb\\u003eA\\u0026B\\u003c/b\\u003e\",\"html\":\"\\u003cem "
            "class='red_text'\\u003e됐\\u003c/"
            "em\\u003e\"},{\"origin_html\":\"x\\u2028\\\"\\\\\",\"html\":\"y\\u2029\"}]");
}

// One call of a job's progress callback. The defaulted comparison lets a test compare the whole
// sequence at once, so a wrong count, a wrong order or an extra report fails it.
struct Report {
  int64_t current, total;
  std::string state;
  bool operator==(const Report&) const = default;
};
// gtest uses this operator to print a failed comparison; without it a report would show up as a
// dump of bytes.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "(" << r.current << "," << r.total << "," << r.state << ")";
}

// The fake speller and the work folder last for the whole suite, while gtest makes a new fixture
// object, with empty reports and pauses, for each test. Result files of an earlier test can
// therefore still lie in the folder when the next one starts.
class Job : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fake_ = new FakeSpeller();
    // The process id keeps two test programs that run at once from sharing a folder, which the
    // first to finish would delete.
    dir_ = std::filesystem::temp_directory_path() / ("zarvo_job_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    fileUtil::SetWorkPath(dir_.string());
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
    std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    fake_->Control("reset=1");
    // Records the length of a pause instead of waiting. The lambda holds the address of this
    // fixture object, so TearDown has to take it out before the object goes.
    SpellCheck::SetSleepForTesting(
        [this](std::chrono::milliseconds d) { pauses_.push_back(d.count()); });
  }
  void TearDown() override { SpellCheck::SetSleepForTesting(nullptr); }

  // Runs a job to its end; `atDone` sees the result file as it is when DONE is reported.
  void run(SpellCheck::BatchMap batches, const std::string& upload = "clip.srt") {
    // Cleared because some tests call run more than once. The recorded pauses are not cleared, so
    // they add up over several runs in one test.
    reports_.clear();
    // Stays in place if DONE is not reported or the file cannot be read at that moment, so a check
    // of the content fails instead of seeing the value of an earlier run.
    fileAtDone_ = "<missing>";
    SpellCheck::SpellCheckProc(
        std::move(batches), upload, FakeSpeller::kKey,
        [this, upload](int64_t cur, int64_t total, const std::string& state) {
          reports_.push_back({cur, total, state});
          if (state == "DONE") {
            auto f = fileUtil::ReadFile(fileUtil::WorkFilepath(upload + ".tmp"));
            if (f) fileAtDone_ = *f;
          }
        });
  }
  std::string resultFile(const std::string& upload = "clip.srt") {
    auto f = fileUtil::ReadFile(fileUtil::WorkFilepath(upload + ".tmp"));
    return f ? *f : "<missing>";
  }
  // Two captions a batch, the first with a misspelling and the batch's number. Batch i ends up in
  // rows 2i and 2i+1, so batchesOf(7) gives 14 rows and row 12 belongs to batch 6.
  static SpellCheck::BatchMap batchesOf(int n) {
    SpellCheck::BatchMap m;
    for (int i = 0; i < n; ++i) m.Append("자막 " + std::to_string(i) + " 됬다\r\n둘째 줄\r\n");
    return m;
  }

  static FakeSpeller* fake_;
  static std::filesystem::path dir_;
  std::vector<Report> reports_;
  std::vector<int64_t> pauses_;
  std::string fileAtDone_;
};
FakeSpeller* Job::fake_ = nullptr;
std::filesystem::path Job::dir_;

// Without batches the job still reports START and DONE, both 0 of 0, and the file holds a marker
// instead of an empty JSON list.
TEST_F(Job, EmptyMapSendsNothing) {
  run({});
  EXPECT_EQ(reports_, (std::vector<Report>{{0, 0, "START"}, {0, 0, "DONE"}}));
  EXPECT_EQ(resultFile(), "ZARVO_RESULT_IS_EMPTY");
  EXPECT_EQ(fileAtDone_, "ZARVO_RESULT_IS_EMPTY");
  EXPECT_TRUE(fake_->Log().empty());
  EXPECT_TRUE(pauses_.empty());
}

// The old result under the same name must be gone when START is reported, or a reader could take
// it for the new one. Seven batches make nine reports: START, seven times WORKING, DONE.
TEST_F(Job, SevenBatchesReportEveryStepAndWriteBeforeDone) {
  ASSERT_TRUE(fileUtil::WriteFileAtomic(fileUtil::WorkFilepath("clip.srt.tmp"), "stale"));
  bool staleGoneAtStart = false;
  SpellCheck::SpellCheckProc(batchesOf(7), "clip.srt", FakeSpeller::kKey,
                             [&](int64_t cur, int64_t total, const std::string& state) {
                               if (state == "START") {
                                 staleGoneAtStart =
                                     !fileUtil::IsExistFile(fileUtil::WorkFilepath("clip.srt.tmp"));
                               }
                               if (state == "DONE") fileAtDone_ = resultFile();
                               reports_.push_back({cur, total, state});
                             });
  EXPECT_TRUE(staleGoneAtStart);
  std::vector<Report> want = {{0, 7, "START"}};
  for (int i = 1; i <= 7; ++i) want.push_back({i, 7, "WORKING"});
  want.push_back({7, 7, "DONE"});
  EXPECT_EQ(reports_, want);

  const std::string file = resultFile();
  // The callback read the file during DONE; equal text shows that it was complete by then and was
  // not changed afterwards.
  EXPECT_EQ(fileAtDone_, file);
  auto rows = nlohmann::json::parse(file);
  ASSERT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows[0]["origin_html"], "자막 0 됬다");
  EXPECT_EQ(rows[0]["html"], "자막 0 <em class='red_text'>됐</em>다");
  EXPECT_EQ(rows[13]["origin_html"], "둘째 줄");
  EXPECT_EQ(rows[12]["origin_html"], "자막 6 됬다");
  // A parsed object no longer tells the order of its keys, so the start of the raw text is checked
  // for origin_html.
  EXPECT_EQ(file.rfind("[{\"origin_html\":", 0), 0u);

  auto reqs = fake_->SpellerRequests();
  ASSERT_EQ(reqs.size(), 7u);
  for (const auto& r : reqs) EXPECT_EQ(r["params"]["passportKey"], FakeSpeller::kKey);
  // Seven pauses for seven batches, not six: the job pauses after the last one as well. The
  // lengths go in steps of 100 ms from 500 to 1000.
  ASSERT_EQ(pauses_.size(), 7u);
  for (int64_t p : pauses_) {
    EXPECT_TRUE(p >= 500 && p <= 1000 && p % 100 == 0) << p;
  }
}

// The page fetches the result as soon as DONE arrives; taking the speller down
// (the offline dictionary is slow to free) must not hold that back.
TEST_F(Job, DoneIsReportedBeforeTheSpellerIsTakenDown) {
  // Returns its caption unchanged and notes in its destructor whether DONE had been seen by then.
  // Both pointers lead to locals of the test, which must outlive the speller. Check cuts the text
  // at the first CR, so it suits batches of one caption.
  struct Speller : SpellCheck::Speller {
    bool* doneSeen;
    bool* doneBeforeGone;
    Result<SpellCheck::SpellCheckMsg> Check(const std::string& text) override {
      SpellCheck::SpellCheckMsg msg;
      msg.OriginHTML = msg.HTML = text.substr(0, text.find('\r')) + "<br>";
      return msg;
    }
    bool Paced() const override { return false; }
    ~Speller() override { *doneBeforeGone = *doneSeen; }
  };
  bool doneSeen = false;
  bool doneBeforeGone = false;
  SpellCheck::JobSetup setup("offline", [&]() -> Result<std::unique_ptr<SpellCheck::Speller>> {
    auto s = std::make_unique<Speller>();
    s->doneSeen = &doneSeen;
    s->doneBeforeGone = &doneBeforeGone;
    return std::unique_ptr<SpellCheck::Speller>(std::move(s));
  });
  SpellCheck::BatchMap batches;
  batches.Append("자막\r\n");
  SpellCheck::SpellCheckProc(std::move(batches), "clip.srt", setup,
                             [&](int64_t, int64_t, const std::string& state) {
                               if (state == "DONE") {
                                 doneSeen = true;
                                 fileAtDone_ = resultFile();
                               }
                             });
  // Holds just when the destructor ran after DONE and before SpellCheckProc returned: a speller
  // destroyed too early copies false, and one still alive has copied nothing.
  EXPECT_TRUE(doneBeforeGone);
  EXPECT_EQ(fileAtDone_, R"([{"origin_html":"자막","html":"자막"}])");
}

// DONE counts the finished batches, 2 of 5, without the failed one. Three requests show that the
// failed batch is not sent again and that the last two are not tried. The rows of the two good
// batches give way to the marker.
TEST_F(Job, FailureAtTheThirdOfFiveStopsThere) {
  fake_->Control("fail_at=3");
  run(batchesOf(5));
  EXPECT_EQ(resultFile(), "ZARVO_SPELL_CHECK_ERROR");
  EXPECT_EQ(fileAtDone_, "ZARVO_SPELL_CHECK_ERROR");
  EXPECT_EQ(reports_.back(), (Report{2, 5, "DONE"}));
  EXPECT_EQ(reports_.size(), 4u);  // START, WORKING 1, WORKING 2, DONE
  EXPECT_EQ(fake_->SpellerRequests().size(), 3u);
  EXPECT_EQ(pauses_.size(), 2u);  // none after the failure
}

// The failures differ in when the job ends. A reply that cannot be read ends it at the first
// batch, so DONE says 0 of 3. Lines that do not pair up let it run on to 3 of 3, and the marker
// then takes the place of the rows.
TEST_F(Job, RepliesThatCannotBeUsedLeaveTheirMarker) {
  struct Case {
    const char* knobs;
    const char* marker;
    int64_t doneAt;
  } cases[] = {
      {"reply=unreadable", "ZARVO_SPELL_JSON_ERROR", 0},
      {"reply=wrongtype", "ZARVO_SPELL_JSON_ERROR", 0},
      {"reply=badwrap", "ZARVO_SPELL_JSON_ERROR", 0},
      {"speller_encoding=GZIP", "ZARVO_SPELL_JSON_ERROR", 0},
      {"speller_encoding=badgzip", "ZARVO_SPELL_CHECK_ERROR", 0},
      {"reply=linediff", "ZARVO_RESULT_DIFF_ERROR", 3},
      // Captions sent but no result came back: their rows would be missing.
      {"reply=noresult", "ZARVO_RESULT_DIFF_ERROR", 3},
  };
  for (const auto& c : cases) {
    // The reset goes first so that the setting of the previous case does not carry over into this
    // one.
    fake_->Control(std::string("reset=1&") + c.knobs);
    run(batchesOf(3));
    EXPECT_EQ(resultFile(), c.marker) << c.knobs;
    EXPECT_EQ(reports_.back(), (Report{c.doneAt, 3, "DONE"})) << c.knobs;
  }
}

// One mismatch costs the result of the whole job, the rows of the good batches included, although
// the job still goes through the last batch.
TEST_F(Job, OneBadBatchAmongGoodOnesIsADiff) {
  // The first batch's reply is fine; a caption sent with a line break inside it
  // comes back as two lines, which would shift every later row.
  SpellCheck::BatchMap m = {{0, "좋아요\r\n"}, {1, "한 줄\n두 줄\r\n"}, {2, "끝\r\n"}};
  run(m);
  EXPECT_EQ(resultFile(), "ZARVO_RESULT_DIFF_ERROR");
  EXPECT_EQ(reports_.back(), (Report{3, 3, "DONE"}));
}

TEST_F(Job, CaptionTextsSurviveTheRoundTrip) {
  // Batch 0 is empty when the first caption alone fills a batch.
  const std::string longCaption(298, 'x');
  // The empty batch gives no row but counts as a step: the rows are 0 + 1 + 3 = 4, and DONE says 3
  // of 3. The ");" inside a caption must survive the removal of the callback around the reply.
  SpellCheck::BatchMap m = {
      {0, ""},
      {1, longCaption + "\r\n"},
      {2, "그래요); 안되요\r\n<b>A&B</b> \"q\" 'a'\r\n뭐에요\u2028↵할께요\r\n"},
  };
  run(m, "만든 자막.smi");
  const std::string file = resultFile("만든 자막.smi");
  EXPECT_EQ(file.find_first_of("<>&"), std::string::npos) << file;
  EXPECT_NE(file.find("\\u0026lt;b\\u0026gt;A\\u0026amp;B"), std::string::npos) << file;
  EXPECT_NE(file.find("\\u003cem class='green_text'\\u003e"), std::string::npos) << file;
  EXPECT_NE(file.find("\\u2028"), std::string::npos);
  auto rows = nlohmann::json::parse(file);
  ASSERT_EQ(rows.size(), 4u) << file;
  EXPECT_EQ(rows[0]["origin_html"], longCaption);
  EXPECT_EQ(rows[1]["origin_html"], "그래요); 안되요");
  EXPECT_EQ(rows[1]["html"], "그래요); <em class='green_text'>안 돼요</em>");
  EXPECT_EQ(rows[2]["origin_html"], "&lt;b&gt;A&amp;B&lt;/b&gt; \"q\" 'a'");
  EXPECT_EQ(rows[2]["html"], rows[2]["origin_html"]);
  EXPECT_EQ(rows[3]["origin_html"], "뭐에요\u2028↵할께요");
  EXPECT_EQ(rows[3]["html"],
            "<em class='violet_text'>뭐예요</em>\u2028↵<em class='blue_text'>할게요</em>");
  EXPECT_EQ(reports_.back(), (Report{3, 3, "DONE"}));
}

// The exception ends the job at the first WORKING: the second batch is not reported, and DONE
// repeats the count of 1. Neither rows nor a marker are written, so DONE alone does not promise a
// result file.
TEST_F(Job, ACallbackThatThrowsStillEndsWithDone) {
  std::vector<Report> got;
  SpellCheck::SpellCheckProc(batchesOf(2), "clip.srt", FakeSpeller::kKey,
                             [&](int64_t cur, int64_t total, const std::string& state) {
                               got.push_back({cur, total, state});
                               if (state == "WORKING") throw std::runtime_error("page gone");
                             });
  EXPECT_EQ(got, (std::vector<Report>{{0, 2, "START"}, {1, 2, "WORKING"}, {1, 2, "DONE"}}));
  EXPECT_EQ(resultFile(), "<missing>");
}

TEST_F(Job, PausesBetweenRequestsAreAtLeastHalfASecond) {
  SpellCheck::SetSleepForTesting(nullptr);  // really sleep
  run(batchesOf(3));
  ASSERT_EQ(reports_.back(), (Report{3, 3, "DONE"}));
  auto reqs = fake_->SpellerRequests();
  ASSERT_EQ(reqs.size(), 3u);
  // The gap runs from one request to the next and so includes the time for the reply. Only the
  // lower bound, the shortest pause, is checked, since a busy machine can add delay.
  for (size_t i = 1; i < reqs.size(); ++i) {
    const double gap = reqs[i]["time_ms"].get<double>() - reqs[i - 1]["time_ms"].get<double>();
    EXPECT_GE(gap, 500.0) << i;
  }
}

// ---- a check that survives the program -------------------------------------------

TEST_F(Job, KilledMidCheckThenResumedSendsOnlyWhatWasLeft) {
  SpellCheck::JobSetup setup(FakeSpeller::kKey);
  setup.uploadDigest = "srt:1:abc";
  run(batchesOf(5), "whole.srt");  // what an unbroken check gives
  const std::string unbroken = resultFile("whole.srt");
  // Forgets the five requests of the unbroken run, so the counts below belong to killed.srt alone.
  fake_->Control("reset=1");

  // The program dies for good right after the second batch was checked.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SpellCheck::RunSpellCheck(
        batchesOf(5), "killed.srt", setup,
        [](int64_t cur, int64_t, const std::string& state) {
          // SIGKILL cannot be caught, so the child gets no chance to save or tidy up. The two
          // batches found in the checkpoint must have been on disk before this report was made.
          if (state == "WORKING" && cur == 2) ::kill(::getpid(), SIGKILL);
        },
        nullptr);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Fails if the child ran the job to its end: it then leaves through _exit, which keeps it from
  // going on with the parent's tests.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(resultFile("killed.srt"), "<missing>");
  ASSERT_EQ(fake_->SpellerRequests().size(), 2u);

  // Another digest (other bytes) starts over; this one's continues.
  SpellCheck::JobSetup other = setup;
  other.resume = true;
  other.uploadDigest = "srt:1:other";
  // Read before the resumed job overwrites it. The copy is written back further down, to have a
  // checkpoint at 2 of 5 once more.
  auto probe = SpellCheck::ReadCheckpoint("killed.srt");
  ASSERT_TRUE(probe.ok());
  EXPECT_EQ(probe->checkedBatches, 2);
  EXPECT_EQ(probe->uploadDigest, setup.uploadDigest);

  setup.resume = true;
  std::vector<Report> got;
  SpellCheck::SpellCheckProc(batchesOf(5), "killed.srt", setup,
                             [&](int64_t cur, int64_t total, const std::string& state) {
                               got.push_back({cur, total, state});
                             });
  // The batches taken from the checkpoint show up as one step, from 0 straight to 2, and new work
  // goes on from there.
  EXPECT_EQ(got, (std::vector<Report>{{0, 5, "START"},
                                      {2, 5, "WORKING"},
                                      {3, 5, "WORKING"},
                                      {4, 5, "WORKING"},
                                      {5, 5, "WORKING"},
                                      {5, 5, "DONE"}}));
  // Two requests by the killed child and three by the resumed job.
  EXPECT_EQ(fake_->SpellerRequests().size(), 5u) << "batches 2, 3 and 4 only";
  EXPECT_EQ(resultFile("killed.srt"), unbroken);
  // Kept, marked done, with every row: the same file can be reopened.
  auto done = SpellCheck::ReadCheckpoint("killed.srt");
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done->state, "done");
  EXPECT_EQ(done->checkedBatches, 5);

  // A checkpoint of other bytes is not taken over.
  ASSERT_TRUE(SpellCheck::WriteCheckpoint("killed.srt", *probe).ok());
  // The checkpoint stands at 2 of 5 again, so taking it over would lead to three requests. Five
  // show that the other digest made the job start from the beginning in spite of its resume flag.
  fake_->Control("reset=1");
  SpellCheck::SpellCheckProc(batchesOf(5), "killed.srt", other, nullptr);
  EXPECT_EQ(fake_->SpellerRequests().size(), 5u);
  EXPECT_EQ(resultFile("killed.srt"), unbroken);
}

TEST_F(Job, QuittingMidJobStopsAndJoinsItBeforeItsReceiverGoes) {
  SpellCheck::SetSleepForTesting(nullptr);  // the real, interruptible pause
  fake_->Control("slow=0.2");
  struct Receiver {
    std::atomic<int> calls{0};
    std::atomic<bool> gone{false};
  };
  auto receiver = std::make_unique<Receiver>();
  Receiver* r = receiver.get();
  // Lives outside the receiver so that it can be read after the receiver is freed. The callback
  // holds a plain pointer, which does not keep the receiver alive; the job must be joined before
  // the reset below.
  std::atomic<bool> calledAfterGone{false};
  SpellCheck::JobSetup setup(FakeSpeller::kKey);
  SpellCheck::Jobs().Start(batchesOf(50), "quit.srt", setup,
                           [r, &calledAfterGone](int64_t, int64_t, const std::string&) {
                             if (r->gone) calledAfterGone = true;
                             ++r->calls;
                           });
  while (r->calls < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto t0 = std::chrono::steady_clock::now();
  // By now there were two calls, START and the first WORKING, so at least one batch is in the
  // checkpoint that is read below.
  SpellCheck::Jobs().StopAll();
  const auto waited = std::chrono::steady_clock::now() - t0;
  r->gone = true;
  const int callsAtStop = r->calls;
  receiver.reset();  // what the callback reached is gone now
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(calledAfterGone);
  // Fifty batches with pauses of at least 500 ms would take 25 seconds or more, so a short wait
  // shows that the job was cut off and not waited for.
  EXPECT_LT(waited, std::chrono::seconds(2)) << "the request in flight and the pause are cut short";
  EXPECT_LT(callsAtStop, 50);
  EXPECT_EQ(resultFile("quit.srt"), "<missing>") << "no result, and no DONE, for an aborted job";
  auto kept = SpellCheck::ReadCheckpoint("quit.srt");
  ASSERT_TRUE(kept.ok()) << "what was checked stays for a later resume";
  EXPECT_GE(kept->checkedBatches, 1);
  // An aborted job keeps the state "running", unlike the "done" of a finished one.
  EXPECT_EQ(SpellCheck::Jobs().Status("quit.srt")->state, "running");
}

}  // namespace
