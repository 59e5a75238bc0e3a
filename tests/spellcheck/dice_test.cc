/*
 * Pins down the random generator and the jQuery-style callback names and request numbers. The
 * generator is deterministic once seeded, so most of its tests fix randSeed and compare with
 * worked values, while the others allow for New taking the seed from the clock. The number tests
 * check that the name is fixed per object and that its counter hands out consecutive values, also
 * across threads.
 */
#include "spellcheck/dice.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "spellcheck/jquery.h"
#include "spellcheck/naver_client.h"

namespace {

constexpr int64_t kM = 2147483647;

dice::Dice seeded(int64_t seed) {
  dice::Dice d = dice::New();
  d.randSeed = seed;
  return d;
}

TEST(Dice, InitSetsTheConstantsAndTheSecond) {
  // The clock is read on both sides of New, so the test holds even if the second changes in
  // between.
  const int64_t before = std::time(nullptr);
  dice::Dice d = dice::New();
  const int64_t after = std::time(nullptr);
  EXPECT_EQ(d.randM, kM);
  EXPECT_EQ(d.randQ, 127773);
  EXPECT_EQ(d.randA, 16807);
  EXPECT_EQ(d.randR, 2836);
  EXPECT_GE(d.randSeed, before);
  EXPECT_LE(d.randSeed, after);
}

TEST(Dice, StepIsSeedTimes16807ModuloTheMersennePrime) {
  // Seeds near the Schrage boundaries (multiples of randQ, the top of the range).
  for (int64_t s : {int64_t{1}, int64_t{2}, int64_t{127772}, int64_t{127773}, int64_t{127774},
                    int64_t{255546}, int64_t{1700000000}, kM - 2, kM - 1}) {
    // For example, 127774 * 16807 is kM + 13971, so the step must return and store 13971.
    dice::Dice d = seeded(s);
    const int64_t want = static_cast<int64_t>((static_cast<__int128>(s) * 16807) % kM);
    EXPECT_EQ(d.random(), want) << s;
    EXPECT_EQ(d.randSeed, want) << s;
    EXPECT_GE(d.randSeed, 1);
    EXPECT_LE(d.randSeed, kM - 1);
  }
  // 127773 splits into t = -2836, which is lifted by 2^31 - 1; a zero t is lifted too.
  EXPECT_EQ(seeded(127773).random(), kM - 2836);
  EXPECT_EQ(seeded(0).random(), kM);
}

TEST(Dice, RandNumberTakesBoundsInEitherOrder) {
  struct Case {
    int64_t a, b;
  } cases[] = {{5, 10}, {10, 5}, {1000, 9999}, {100, 199}, {-3, 3}};
  for (const auto& c : cases) {
    // Two generators with equal seeds move in step, so swapping the bounds is the only difference
    // between them.
    dice::Dice x = seeded(1700000123);
    dice::Dice y = seeded(1700000123);
    for (int i = 0; i < 200; ++i) {
      const int64_t v = x.RandNumber(c.a, c.b);
      EXPECT_EQ(v, y.RandNumber(c.b, c.a));
      EXPECT_GE(v, std::min(c.a, c.b));
      EXPECT_LE(v, std::max(c.a, c.b));
    }
  }
  // The value is lo + state % (hi - lo + 1), read after the step.
  dice::Dice d = seeded(7);
  // 7 * 16807 is 117649, which leaves 1 modulo 6, so the result is 6.
  EXPECT_EQ(d.RandNumber(10, 5), 5 + (7 * 16807) % 6);
}

TEST(Dice, EqualBoundsReturnTheBoundAndStillStep) {
  dice::Dice d = seeded(42);
  EXPECT_EQ(d.RandNumber(7, 7), 7);
  // The product, 705894, is below kM and needs no reduction.
  EXPECT_EQ(d.randSeed, 42 * 16807);
}

TEST(Dice, TwoMadeInTheSameSecondAgree) {
  for (;;) {
    dice::Dice a = dice::New();
    dice::Dice b = dice::New();
    if (a.randSeed != b.randSeed) continue;  // a second boundary fell between them
    for (int i = 0; i < 50; ++i) EXPECT_EQ(a.RandNumber(5, 10), b.RandNumber(5, 10));
    break;
  }
}

TEST(JqueryNumber, CallbackNameShapeAndCounterStart) {
  for (int round = 0; round < 20; ++round) {
    jqueryNumber::JqueryNumber jq = jqueryNumber::New();
    const std::string name = jq.GetJQCallback();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        name, m, std::regex(R"(jQuery(1\d{4}1\d{4}1\d{4}1\d{4}1\d\d)_(1\d\d1\d\d1\d\d)(\d{4}))")))
        << name;
    // 6 letters, 23 digits, the underscore, 9 digits and the 4-digit start make 43.
    EXPECT_EQ(name.size(), 43u);
    const int64_t start = std::stoll(m[3].str());
    EXPECT_GE(start, 1000);
    EXPECT_LE(start, 9999);
    // The number is returned before the counter rises, so the first request repeats the one ending
    // the callback name.
    EXPECT_EQ(jq.GetJQReqDummy(), start);
    EXPECT_EQ(jq.GetJQReqDummy(), start + 1);
    EXPECT_EQ(jq.JqCallbackTailNum.load(), start + 2);
    EXPECT_EQ(jq.GetJQCallback(), name);
  }
}

TEST(JqueryNumber, ProcessWideInstanceIsReadyAndThreadsNeverShareANumber) {
  jqueryNumber::JqueryNumber& jq = SpellCheck::JQNumber();
  EXPECT_EQ(&jq, &SpellCheck::JQNumber());
  const int64_t first = jq.JqCallbackTailNum.load();
  constexpr int kPerThread = 20000;
  // Each thread fills its own vector, leaving the counter as the only shared state.
  std::vector<int64_t> got[2];
  std::vector<std::thread> threads;
  for (auto& g : got) {
    threads.emplace_back([&jq, &g] {
      for (int i = 0; i < kPerThread; ++i) g.push_back(jq.GetJQReqDummy());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int64_t> all(got[0].begin(), got[0].end());
  all.insert(got[1].begin(), got[1].end());
  ASSERT_EQ(all.size(), 2u * kPerThread);  // no number twice, none lost
  EXPECT_EQ(*all.begin(), first);
  // 40000 distinct values spanning exactly 40000 numbers leave no gap.
  EXPECT_EQ(*all.rbegin(), first + 2 * kPerThread - 1);
}

}  // namespace
