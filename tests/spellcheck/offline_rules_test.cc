// The offline speller's rules over a small dictionary: each rule with a case
// it must take out and a case it must leave marked.
#include "spellcheck/offline_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using SpellCheck::FileWords;
using SpellCheck::OfflineRules;
using SpellCheck::WordVerdict;

// The words a small Korean dictionary knows: some nouns and the particle
// forms of the three model nouns.
const std::set<std::string, std::less<>> kKnown = {
    "얼음",     "연못에",   "바꿔",   "달래",   "몇",     "일",         "어의",
    "없다",     "사람",     "나무",   "하늘",   "나무는", "나무의",     "나무와",
    "나무하고", "나무예요", "사람은", "사람이", "사람을", "사람입니다", "하늘로",
    "하늘은",   "잠깐만",   "요",     "그래",   "오늘",   "좋아"};

// Passed to the rules as their dictionary lookup. The transparent std::less<> of kKnown lets a
// string_view be looked up without building a string.
bool known(std::string_view w) { return kKnown.count(w) > 0; }

// The dictionary's suggestions, as Hunspell would give them.
const std::map<std::string, std::vector<std::string>, std::less<>> kSuggestions = {
    {"됬다", {"됐다", "됬 다"}},
    {"몇일", {"몇 일", "며칠"}},
    {"어의없다", {"어의 없다", "어이없다"}},
    {"할께요", {"할게요"}},
    {"미사카", {"미사가"}},
    {"미사카는", {"미사가는"}},
    {"사텐", {"사댄"}},
    {"리디아", {"리비아"}},
    {"리디아는", {"리비아는"}},
    {"리디아의", {"리비아의"}},
    {"패터슨", {}},
    {"잠깐만요", {"잠깐만이", "잠깐만 요"}},
    {"먹었었어", {"먹었어"}},
    {"그랬나봐요", {"그랬나 봐요", "그랬나보아요"}},
    {"가나다라마", {"가나", "가나다라마바사"}},
};

// A word with no entry gets an empty list, the same as 패터슨 with its explicit {}, so to the rules
// both are words without a suggestion.
std::vector<std::string> suggest(std::string_view w) {
  auto it = kSuggestions.find(w);
  return it == kSuggestions.end() ? std::vector<std::string>{} : it->second;
}

// A misspelling counts inside a longer word too: 됬 in 안됬어요, 몇일 in 몇일이나. The false cases bound the
// patterns: 할께요 is misspelt but bare 께요 and 아께 are not, and 금새 is but 지금새 is not.
TEST(OfflineRules, CommonMisspellings) {
  struct Case {
    const char* word;
    bool misspelt;
  } cases[] = {
      {"됬다", true},     {"안됬어요", true}, {"몇일이나", true}, {"할께요", true},
      {"연락할께", true}, {"갈껄", true},     {"오랫만에", true}, {"설겆이는", true},
      {"어의없다", true}, {"안되요", true},   {"금새", true},     {"웬지", true},
      {"어떻해", true},   {"할게요", false},  {"며칠", false},    {"께요", false},
      {"되어요", false},  {"지금새", false},  {"아께", false},    {"오랜만에", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpellCheck::IsCommonMisspelling(c.word), c.misspelt) << c.word;
  }
}

TEST(OfflineRules, WordParts) {
  // Korean particles vary with the final sound of the noun, so a name is matched to a model noun
  // that ends alike: 리디아 in a vowel like 나무, 패터슨 in a consonant like 사람, 캘럴 in ㄹ like 하늘.
  EXPECT_EQ(SpellCheck::ModelNoun("리디아"), "나무");
  EXPECT_EQ(SpellCheck::ModelNoun("패터슨"), "사람");
  EXPECT_EQ(SpellCheck::ModelNoun("캘럴"), "하늘");

  struct Stem {
    const char* word;
    const char* stem;
  } stems[] = {
      {"리디아는", "리디아"},   {"리디아하고", "리디아"}, {"패터슨입니다", "패터슨"},
      {"벨린다예요", "벨린다"}, {"리디아", "리디아"},     {"사텐", "사텐"},
      {"미사카는", "미사카"},   {"미는", "미는"},  // a one-syllable stem is no name
      {"패터슨를", "패터슨를"},                    // 를 does not follow a final consonant
  };
  // kKnown has 나무는, so 리디아는 loses its particle; it has no 사람를, so 패터슨를 comes back whole, as does a
  // word with no particle at all.
  for (const auto& c : stems) EXPECT_EQ(SpellCheck::StemOf(c.word, known), c.stem) << c.word;

  EXPECT_TRUE(SpellCheck::WrittenSolid("얼음연못에", known));
  EXPECT_TRUE(SpellCheck::WrittenSolid("바꿔달래", known));
  // Both halves must be known as they are written: 연못에 is in kKnown, bare 연못 is not.
  EXPECT_FALSE(SpellCheck::WrittenSolid("얼음연못", known));
  EXPECT_TRUE(SpellCheck::WrittenSolid("잠깐만요", known));       // the polite 요
  EXPECT_FALSE(SpellCheck::WrittenSolid("미사카요", known));      // only after a known word
  EXPECT_FALSE(SpellCheck::WrittenSolid("얼음연못나무", known));  // 연못나무: not a word
  // 몇 and 일 are both in kKnown, yet the pair must not pass, or this misspelling would be left
  // alone as two words written solid.
  EXPECT_FALSE(SpellCheck::WrittenSolid("몇일", known));
  EXPECT_FALSE(SpellCheck::WrittenSolid("얼", known));

  // Holds when the two differ in their spaces and in nothing else. Either side may have spaces,
  // and identical strings do not count.
  EXPECT_TRUE(SpellCheck::SpacingOnly("잠깐만요", "잠깐만 요"));
  EXPECT_TRUE(SpellCheck::SpacingOnly("그랬나 봐요", "그랬나봐 요"));
  EXPECT_FALSE(SpellCheck::SpacingOnly("잠깐만요", "잠깐만이"));
  EXPECT_FALSE(SpellCheck::SpacingOnly("잠깐만요", "잠깐만요"));

  struct Bulk {
    const char* word;
    const char* suggestion;
    bool taken;
  } bulk[] = {
      {"됬다", "됐다", true},         {"몇일", "며칠", true},        {"할거야", "할 거야", true},
      {"설겆이는", "설거지는", true}, {"먹었었어", "먹었어", false},  // deletes a syllable
      {"3이상의", "이상의", false},   {"가나다라마", "가나", false}, {"가나", "가나다", true},
      {"가나", "가나다라", false},
  };
  // A suggestion may keep the length (됬다 to 됐다), add a space, or add one syllable (가나 to 가나다). Two
  // more syllables (가나다라) or a dropped character, even the digit of 3이상의, is too far to take
  // unseen.
  for (const auto& c : bulk) {
    EXPECT_EQ(SpellCheck::TakenInBulk(c.word, c.suggestion), c.taken) << c.word;
  }
}

TEST(OfflineRules, UserWords) {
  const SpellCheck::UserWords user = {"리디아", "패터슨"};
  struct Case {
    const char* word;
    bool taken;
  } cases[] = {
      {"리디아", true},   {"리디아는", true},     {"리디아하고", true},
      {"패터슨은", true}, {"패터슨입니다", true}, {"패터슨는", false},
      {"리디", false},    {"리디아스", false},    {"미사카", false},
  };
  // The particle has to fit the stored word: 패터슨은 is taken, 패터슨는 is not. A mere prefix (리디) or an
  // ending that is no particle (리디아스) does not match either.
  for (const auto& c : cases) {
    EXPECT_EQ(SpellCheck::IsUserWord(c.word, user, known), c.taken) << c.word;
  }
  // With no user words the same name is refused, so the matches above come from the user's set and
  // not from the dictionary.
  EXPECT_FALSE(SpellCheck::IsUserWord("리디아", {}, known));

  EXPECT_TRUE(SpellCheck::IsStorableUserWord("리디아"));
  EXPECT_FALSE(SpellCheck::IsStorableUserWord(""));
  EXPECT_FALSE(SpellCheck::IsStorableUserWord("리디아 패터슨"));
  EXPECT_FALSE(SpellCheck::IsStorableUserWord("TV"));
  EXPECT_FALSE(SpellCheck::IsStorableUserWord("../x"));
  EXPECT_FALSE(SpellCheck::IsStorableUserWord("리디아\n"));
  std::string longest;
  // Each 가 is one syllable but three bytes in UTF-8, so the longest word accepted here is 32
  // syllables in 96 bytes, and a 33rd is refused.
  for (int i = 0; i < 32; ++i) longest += "가";
  EXPECT_TRUE(SpellCheck::IsStorableUserWord(longest));
  EXPECT_FALSE(SpellCheck::IsStorableUserWord(longest + "가"));
}

// A file's words, one place each in file order ('+' in front: attached),
// with the verdict of each place ("" fine, "=x" corrected to x, "?x" offered
// as x, "name" offered as a name).
struct FileCase {
  // Printed when the case fails. A text starting with "..." carries on from the case before it.
  const char* what;
  // Parallel to verdicts: the entry at an index there is the verdict expected for the place at the
  // same index here.
  std::vector<std::string> places;
  std::vector<std::string> verdicts;
  // The defaults have the rules switched on; a case names only the rule it turns off.
  OfflineRules rules = {};
  SpellCheck::UserWords user = {};
};

// An offer without a suggestion shows as a bare "?", which keeps it apart from "" for a fine word.
std::string show(const WordVerdict& v) {
  switch (v.kind) {
    case WordVerdict::kFine:
      return "";
    case WordVerdict::kCorrection:
      return "=" + v.suggestion;
    case WordVerdict::kOffer:
      return "?" + v.suggestion;
    case WordVerdict::kName:
      return "name";
  }
  // Reached only by a kind outside the four above. No case expects this text, so such a verdict
  // fails the comparison.
  return "bad";
}

// Starts from the default rules and lets the callback change them. The parameter is a plain
// function pointer, so only a lambda without captures can be passed.
OfflineRules without(void (*off)(OfflineRules&)) {
  OfflineRules r;
  off(r);
  return r;
}

TEST(OfflineRules, FileVerdicts) {
  // Some cases pit rules against each other. 할께요 occurs three times, enough for a name, but is
  // corrected as a common misspelling. 몇일 becomes 며칠 although 몇 일 is suggested first, since that
  // differs only in spacing. 리디아, 리디아는 and 리디아의 share one stem and so make three occurrences.
  const FileCase cases[] = {
      {"common misspellings are corrected, also when they split into words",
       {"됬다", "몇일", "어의없다", "할께요", "할께요", "할께요"},
       {"=됐다", "=며칠", "=어이없다", "=할게요", "=할게요", "=할게요"}},
      {"a glued counter or particle is never corrected, unless misspelt",
       {"+살입니다", "+를", "+이상의", "+됬다"},
       {"", "", "", "=됐다"}},
      {"... but judged as a word with the rule off",
       {"+를", "+됬다"},
       {"name", "=됐다"},
       without([](OfflineRules& r) { r.attachedPieces = false; })},
      {"two known words written solid are left alone",
       {"얼음연못에", "바꿔달래", "잠깐만요", "그랬나봐요"},
       {"", "", "", ""}},
      {"... and corrected with the rule off (spacing suggestions are suggestions then)",
       {"얼음연못에", "잠깐만요", "그랬나봐요"},
       {"name", "=잠깐만이", "=그랬나 봐요"},
       without([](OfflineRules& r) { r.writtenSolid = false; })},
      {"a stem recurring three times is a name, offered once",
       {"리디아", "오늘", "리디아는", "리디아의"},
       {"name", "", "", ""}},
      {"... twice is not enough", {"리디아는", "리디아의"}, {"=리비아는", "=리비아의"}},
      {"... every place marked with namesOnce off",
       {"리디아", "리디아는", "리디아의"},
       {"name", "name", "name"},
       without([](OfflineRules& r) { r.namesOnce = false; })},
      {"... corrected with the rule off",
       {"사텐", "사텐", "사텐"},
       {"=사댄", "=사댄", "=사댄"},
       without([](OfflineRules& r) { r.nameRepeats = 0; })},
      {"no suggestion: a name", {"패터슨"}, {"name"}},
      {"... or marked unchanged with the rule off", {"패터슨"}, {"?"}, without([](OfflineRules& r) {
         // 패터슨 has an empty suggestion list, so with this rule off the offer has no text and shows
         // as "?".
         r.noSuggestionIsName = false;
       })},
      {"a suggestion that deletes a syllable is only offered",
       {"먹었었어", "가나다라마"},
       {"?먹었어", "?가나"}},
      {"the user's words, alone or with a particle",
       {"리디아는", "미사카", "미사카는"},
       {"", "", ""},
       {},
       {"리디아", "미사카"}},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so that no counts carry over from the case before.
    FileWords words(known, &c.user, c.rules);
    auto parse = [](const std::string& p) {
      return std::make_pair(p.starts_with("+") ? p.substr(1) : p, p.starts_with("+"));
    };
    // The whole file is added before Judge, because whether a stem is a name depends on how often
    // it occurs in all the places.
    for (const std::string& p : c.places) {
      auto [w, attached] = parse(p);
      words.Add(w, attached);
    }
    words.Judge();
    std::vector<std::string> got;
    // Asks in the order the places were added, so that got lines up with c.verdicts.
    for (const std::string& p : c.places) {
      auto [w, attached] = parse(p);
      got.push_back(show(words.Verdict(w, attached, suggest)));
    }
    EXPECT_EQ(got, c.verdicts) << c.what;
  }
}

// Only the words that need suggestions are asked for, each once.
TEST(OfflineRules, SuggestionsWantedOnlyWhereNeeded) {
  const SpellCheck::UserWords user = {"패터슨"};
  FileWords words(known, &user, {});
  for (const char* w :
       {"오늘", "됬다", "됬다", "사텐", "사텐", "사텐", "미사카", "얼음연못에", "패터슨은"}) {
    words.Add(w, false);
  }
  words.Add("를", true);
  words.Add("됬다", true);
  words.Judge();
  // In order of first appearance. 사텐 is left out as a name by its three occurrences, 얼음연못에 as two
  // known words, 패터슨은 as a user word and 를 as an attached piece; the attached 됬다 adds no second
  // entry.
  EXPECT_EQ(words.SuggestionsWanted(), (std::vector<std::string>{"됬다", "미사카"}));
}

// A word the file's reading never saw (a batch checked without the file read
// first) is judged on its own.
TEST(OfflineRules, WordNotReadFirst) {
  // A null user dictionary stands for no user words, and Judge runs here with nothing added.
  FileWords words(known, nullptr, {});
  words.Judge();
  EXPECT_EQ(show(words.Verdict("됬다", false, suggest)), "=됐다");
  EXPECT_EQ(show(words.Verdict("오늘", false, suggest)), "");
  // Asking three times does not make 사텐 a name: occurrences are counted from Add, not from
  // Verdict.
  EXPECT_EQ(show(words.Verdict("사텐", false, suggest)), "=사댄");
  EXPECT_EQ(show(words.Verdict("사텐", false, suggest)), "=사댄");
  EXPECT_EQ(show(words.Verdict("사텐", false, suggest)), "=사댄");  // judged once, as first seen
}

}  // namespace
