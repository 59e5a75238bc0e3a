#include "spellcheck/offline_rules.h"

#include <algorithm>
#include <utility>

#include "spellcheck/hangul.h"

namespace SpellCheck {

namespace {

// Spellings that are wrong wherever they stand in a word. Each is a
// misspelling that Korean writers make out of habit, so a file may hold it
// many times, and several split into two real words (몇 일, 어의 없다).
constexpr std::string_view kMisspelt[] = {
    "됬",      // 되었 → 됐
    "몇일",    // 며칠
    "오랫만",  // 오랜만
    "어의없",  // 어이없다
    "설겆",    // 설거지
    "희안하",  // 희한하다
    "왠일",    // 웬일
    "웬지",    // 왠지
    "어떻해",  // 어떡해
    "어떻하",  // 어떡하다
    "가르켜",  // 가르쳐
    "역활",    // 역할
    "않되",    // 안 되
    "않돼",    // 안 돼
    "일일히",  // 일일이
    "깨끗히",  // 깨끗이
    "뵈요",    // 봬요
};

// Word endings that are wrong: 되요 (돼요), 금새 alone (금세), and ㄹ께 / ㄹ께요 / ㄹ껄 / ㄹ꺼야
// after a syllable ending in ㄹ (할께요 → 할게요).
bool misspeltEnding(std::string_view w) {
  if (w.ends_with("되요") || w == "금새") return true;
  constexpr std::string_view kAfterL[] = {"께", "께요", "껄", "껄요", "꺼야", "꺼예요"};
  for (std::string_view end : kAfterL) {
    if (w.size() >= end.size() + 3 && w.ends_with(end) &&
        hangul::FinalConsonant(w, w.size() - end.size() - 3) == 8) {
      return true;
    }
  }
  return false;
}

// Code points other than white space.
size_t letters(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    i += hangul::DecodeAt(s, i, cp);
    if (cp != ' ' && cp != '\t') ++n;
  }
  return n;
}

std::string withoutSpaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out;
}

bool takesParticle(std::string_view stem, std::string_view rest, const KnownWord& known) {
  std::string probe(ModelNoun(stem));
  probe += rest;
  return known(probe);
}

}  // namespace

bool IsCommonMisspelling(std::string_view word) {
  for (std::string_view m : kMisspelt) {
    if (word.find(m) != std::string_view::npos) return true;
  }
  return misspeltEnding(word);
}

std::string_view ModelNoun(std::string_view stem) {
  if (stem.size() < 3) return "나무";
  switch (hangul::FinalConsonant(stem, stem.size() - 3)) {
    case 0:
      return "나무";
    case 8:
      return "하늘";
    default:
      return "사람";
  }
}

std::string StemOf(std::string_view word, const KnownWord& known) {
  for (size_t at = 6; at < word.size(); at += 3) {
    if (takesParticle(word.substr(0, at), word.substr(at), known)) {
      return std::string(word.substr(0, at));
    }
  }
  return std::string(word);
}

bool WrittenSolid(std::string_view word, const KnownWord& known) {
  // The polite 요 follows any word or ending (잠깐만요, 저도요, 했대요), and
  // the dictionary knows it after few of them.
  if (word.size() >= 6 && word.ends_with("요") && known(word.substr(0, word.size() - 3))) {
    return true;
  }
  // Parts of two syllables or more: almost any pair of syllables are two
  // words (사+텐, 토+비), so a split into one-syllable parts proves nothing.
  for (size_t at = 6; at + 6 <= word.size(); at += 3) {
    if (known(word.substr(0, at)) && known(word.substr(at))) return true;
  }
  return false;
}

bool SpacingOnly(std::string_view word, std::string_view suggestion) {
  return suggestion.find(' ') != std::string_view::npos &&
         withoutSpaces(suggestion) == withoutSpaces(word);
}

bool TakenInBulk(std::string_view word, std::string_view suggestion) {
  const size_t before = letters(word);
  const size_t after = letters(suggestion);
  return after >= before && after <= before + 1;
}

bool IsUserWord(std::string_view word, const UserWords& words, const KnownWord& known) {
  if (words.empty()) return false;
  for (size_t at = word.size(); at >= 3; at -= 3) {
    const std::string_view front = word.substr(0, at);
    if (words.find(front) == words.end()) continue;
    if (at == word.size() || takesParticle(front, word.substr(at), known)) return true;
  }
  return false;
}

bool IsStorableUserWord(std::string_view word) {
  return hangul::IsSyllableWord(word) && hangul::Syllables(word) <= 32;
}

FileWords::FileWords(KnownWord known, const UserWords* user, OfflineRules rules)
    : known_(std::move(known)), user_(user), rules_(rules) {}

std::string FileWords::key(std::string_view word, bool attached) {
  std::string k;
  k.reserve(word.size() + 1);
  k += attached ? '+' : '-';
  k += word;
  return k;
}

void FileWords::Add(std::string_view word, bool attached) { ++words_[key(word, attached)].count; }

void FileWords::sortOne(const std::string& word, bool attached, Entry& e) {
  if (attached && rules_.attachedPieces) {
    e.sort = IsCommonMisspelling(word) ? Sort::kMisspelling : Sort::kFine;
  } else if (known_(word) || (user_ && IsUserWord(word, *user_, known_))) {
    e.sort = Sort::kFine;
  } else if (IsCommonMisspelling(word)) {
    e.sort = Sort::kMisspelling;
  } else if (rules_.writtenSolid && WrittenSolid(word, known_)) {
    e.sort = Sort::kFine;
  } else {
    // A name or a word to correct: told apart by how often its stem recurs.
    e.stem = StemOf(word, known_);
    e.sort = Sort::kSuggest;
  }
}

void FileWords::Judge() {
  judged_ = true;
  for (auto& [k, e] : words_) {
    sortOne(k.substr(1), k[0] == '+', e);
    if (e.sort == Sort::kSuggest) stems_[e.stem] += e.count;
  }
  for (auto& [k, e] : words_) {
    if (e.sort == Sort::kSuggest && rules_.nameRepeats > 0 &&
        stems_[e.stem] >= rules_.nameRepeats) {
      e.sort = Sort::kName;
    }
    if (e.sort == Sort::kSuggest || e.sort == Sort::kMisspelling) wanted_.push_back(k.substr(1));
  }
  // The same word glued and apart is asked for once.
  std::sort(wanted_.begin(), wanted_.end());
  wanted_.erase(std::unique(wanted_.begin(), wanted_.end()), wanted_.end());
}

WordVerdict FileWords::decide(std::string_view word, Entry& e, const Suggestions& suggest) {
  WordVerdict v;
  if (e.sort == Sort::kFine) return v;
  if (e.sort == Sort::kName) {
    v.kind = WordVerdict::kName;
    return v;
  }
  const std::vector<std::string> list = suggest(word);
  const std::string* pick = nullptr;
  for (const std::string& s : list) {
    if (!SpacingOnly(word, s)) {
      if (!pick) pick = &s;
    } else if (e.sort == Sort::kSuggest && rules_.writtenSolid) {
      return v;  // the dictionary reads the letters as words
    } else if (!pick && !rules_.writtenSolid) {
      pick = &s;
    }
  }
  if (!pick) {
    // Nothing to put in its place: a name or term, unless it is a known misspelling.
    if (e.sort == Sort::kSuggest && rules_.noSuggestionIsName) {
      e.sort = Sort::kName;
      v.kind = WordVerdict::kName;
    } else {
      v.kind = WordVerdict::kOffer;
    }
    return v;
  }
  v.kind = TakenInBulk(word, *pick) ? WordVerdict::kCorrection : WordVerdict::kOffer;
  v.suggestion = *pick;
  return v;
}

WordVerdict FileWords::Verdict(std::string_view word, bool attached, const Suggestions& suggest) {
  std::string k = key(word, attached);
  auto it = words_.find(k);
  if (it == words_.end()) {
    it = words_.emplace(std::move(k), Entry{}).first;
    Entry& e = it->second;
    e.count = 1;
    sortOne(std::string(word), attached, e);
    if (e.sort == Sort::kSuggest && rules_.nameRepeats > 0 &&
        ++stems_[e.stem] >= rules_.nameRepeats) {
      e.sort = Sort::kName;
    }
  }
  Entry& e = it->second;
  if (!e.decided) {
    e.verdict = decide(word, e, suggest);
    e.decided = true;
  }
  if (e.verdict.kind != WordVerdict::kName || !rules_.namesOnce) return e.verdict;
  // A name is offered where it first stands.
  const std::string& stem = e.stem.empty() ? it->first : e.stem;
  return offered_.insert(stem).second ? e.verdict : WordVerdict{};
}

}  // namespace SpellCheck
