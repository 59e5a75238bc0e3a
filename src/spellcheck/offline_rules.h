// The offline speller's rules: which words of a file it corrects, which it
// offers as names or terms, and which it leaves alone. A dictionary speller
// marks every word it does not know; in correct Korean captions most of those
// are names, loanwords, compounds written solid, numbers with their counters
// and particles glued to a quote, and its first suggestion for them is a
// different word (미사카 → 미사가, 열한 → 혈안). The rules below take those
// out while the common misspellings stay marked.
//
// The dictionary is asked through one function (is this word known?), and
// the suggestions come from the caller, so the rules work the same over the
// real dictionary and over a small table in the tests. Nothing here keeps
// state between files; a FileWords is used on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace SpellCheck {

// Whether the dictionary knows a word (a run of Hangul syllables).
using KnownWord = std::function<bool(std::string_view word)>;

// The user's own words (names, terms): the offline speller takes each of them,
// alone or with a particle after it, as known.
using UserWords = std::set<std::string, std::less<>>;

// Which rules a speller applies; all of them unless a benchmark turns one off
// to show what it brings.
struct OfflineRules {
  // A Hangul piece glued to digits or Latin letters (2024년, TV를, 3이상의), or
  // to a closing quote or bracket after a word ('engaged'를), is a counter or
  // particle of that token: never corrected, unless a common misspelling.
  bool attachedPieces = true;
  // A word that is two known words written solid (얼음연못에, 바꿔달래) is
  // left alone: Korean writes many compounds solid, and the dictionary knows
  // every letter of it. Also when one of the dictionary's suggestions only
  // puts spaces into the word (잠깐만요 → 잠깐만 요).
  bool writtenSolid = true;
  // An unknown word whose stem (the word less a particle) recurs this often
  // in the file is a name or term: offered as such, never corrected. 0: off.
  size_t nameRepeats = 3;
  // An unknown word for which the dictionary has no suggestion is offered as
  // a name or term too.
  bool noSuggestionIsName = true;
  // A name or term is offered at the first place of the file it stands in;
  // the user takes it into the dictionary, or ignores it, once.
  bool namesOnce = true;
};

// What the offline speller says about one place of a word.
struct WordVerdict {
  enum Kind : uint8_t {
    kFine,        // no mark
    kCorrection,  // marked with `suggestion`, which the bulk copy also takes
    kOffer,       // marked with `suggestion`, taken only by the user's own choice
    kName,        // unknown and likely a name or term: marked, unchanged
  };
  Kind kind = kFine;
  std::string suggestion;
};

// True for a word holding one of the common Korean misspellings (됬, 몇일,
// 할께요, 오랫만, 설겆이, 어의없다 …). Such a word is always corrected, however
// often the file writes it so and whatever it splits into.
bool IsCommonMisspelling(std::string_view word);

// A noun the dictionary knows that ends like `stem` (in a vowel, in ㄹ, in
// another consonant). Korean particles change with that ending (을/를, 으로/로),
// so "the dictionary takes `rest` after this noun" tells whether `rest` is a
// particle (or a copula ending) that may follow `stem`.
std::string_view ModelNoun(std::string_view stem);

// The word less the particle after it (리디아는 → 리디아): the shortest front
// part of two syllables or more whose rest the dictionary takes after a noun
// ending like it; the word itself when there is none. Names are counted and
// added to the user's words by this stem.
std::string StemOf(std::string_view word, const KnownWord& known);

// True when the word is two known words of two syllables or more, written
// without the space, or a known word with the polite 요 after it.
bool WrittenSolid(std::string_view word, const KnownWord& known);

// True when the suggestion is the word with spaces put in (or moved): the
// dictionary reads its letters as words.
bool SpacingOnly(std::string_view word, std::string_view suggestion);

// False when the suggestion deletes letters of the word or makes it more than
// a syllable longer: then it is offered, and applied only by the user's own
// choice, never by the bulk copy.
bool TakenInBulk(std::string_view word, std::string_view suggestion);

// True when the word is one of the user's words, alone or with a particle.
bool IsUserWord(std::string_view word, const UserWords& words, const KnownWord& known);

// A word the user may keep in the dictionary: 1 to 32 Hangul syllables.
bool IsStorableUserWord(std::string_view word);

// The judgement of one file's words. Count every place of every word first
// (Add, in file order), then sort the distinct words (Judge), fetch the
// suggestions that SuggestionsWanted() names, and take each place's verdict
// in file order (Verdict). A word that Add never saw is judged when it is
// asked about, as a word of one place.
class FileWords {
 public:
  FileWords(KnownWord known, const UserWords* user, OfflineRules rules);

  // `attached`: glued to digits, Latin letters or a closing quote after a
  // word (see OfflineRules::attachedPieces).
  void Add(std::string_view word, bool attached);
  void Judge();
  // The words whose verdict needs the dictionary's suggestions, each once.
  const std::vector<std::string>& SuggestionsWanted() const { return wanted_; }

  // The dictionary's suggestions for a word, best first.
  using Suggestions = std::function<std::vector<std::string>(std::string_view word)>;
  WordVerdict Verdict(std::string_view word, bool attached, const Suggestions& suggest);

  size_t DistinctWords() const { return words_.size(); }

 private:
  enum class Sort : uint8_t { kFine, kMisspelling, kName, kSuggest };
  struct Entry {
    size_t count = 0;
    Sort sort = Sort::kFine;
    std::string stem;
    bool decided = false;  // `verdict` holds the word's verdict
    WordVerdict verdict;
  };
  static std::string key(std::string_view word, bool attached);
  void sortOne(const std::string& word, bool attached, Entry& e);
  WordVerdict decide(std::string_view word, Entry& e, const Suggestions& suggest);

  KnownWord known_;
  const UserWords* user_;
  OfflineRules rules_;
  std::unordered_map<std::string, Entry> words_;   // key(): word with its attachment
  std::unordered_map<std::string, size_t> stems_;  // places of each stem's unknown words
  std::unordered_set<std::string> offered_;        // stems offered as names so far
  std::vector<std::string> wanted_;
  bool judged_ = false;
};

}  // namespace SpellCheck
