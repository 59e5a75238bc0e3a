// SpellCheck::SharedDictionary: a Hunspell dictionary loaded once for the
// program's life, with what it said about every word asked so far. Offline
// checks share it: the dictionary is not loaded per job, and a word looked up
// or given suggestions by one check is not worked out again by the next.
//
// Thread safety: every member may be called from any thread at any time.
// Hunspell itself is not thread-safe: each loaded copy serves one thread at a
// time, and a second copy is loaded (once) when a check has enough words to
// keep two cores busy. The copies stay until the program ends (about 50 MB
// each for the Korean dictionary).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "result.h"

class Hunspell;

namespace SpellCheck {

// Where a dictionary lies: the affix file and the word list.
struct DictionaryFiles {
  std::string aff;
  std::string dic;
};

// The Korean dictionary of the system (Debian's hunspell-ko), or an error
// "Korean dictionary not found" when it is not installed.
Result<DictionaryFiles> FindKoreanDictionary();

// The dictionary's affix text with n-gram and compound suggestions turned off
// (MAXNGRAMSUGS 0, MAXCPDSUGS 0). With the Korean dictionary those two passes
// cost up to a second per unknown word and seldom find the word meant; the
// other passes (the dictionary's replacement table, similar letters, one
// letter more, less or swapped, two words) still run, and the verdict of
// every word stays the same.
std::string TuneAffixForSpeed(std::string_view affix);

class SharedDictionary {
 public:
  // The dictionary of these files, loaded on the first call for them (its
  // affix text tuned by TuneAffixForSpeed; about half a second of CPU for the
  // Korean one) and kept. Fails when a file cannot be read or the dictionary
  // is not UTF-8; a failure is not kept, so a dictionary installed later is
  // found by the next call.
  static Result<std::shared_ptr<SharedDictionary>> Get(const DictionaryFiles& files);

  ~SharedDictionary();
  SharedDictionary(const SharedDictionary&) = delete;
  SharedDictionary& operator=(const SharedDictionary&) = delete;

  // Whether the dictionary knows the word (UTF-8, as the captions hold it).
  bool Known(std::string_view word);
  // The dictionary's suggestions for an unknown word, best first (empty when
  // it has none). Costs ~10 ms of CPU the first time for a Korean word.
  std::vector<std::string> Suggestions(std::string_view word);
  // Works out the suggestions of those `words` that have none yet, on two
  // threads when there are enough of them and the machine has two cores.
  // Returns early, leaving the rest for later, once `stop` is true.
  void Prepare(const std::vector<std::string>& words, const std::atomic<bool>& stop);

  // Distinct words asked about, and how many of them got suggestions.
  size_t WordsLookedUp() const;
  size_t SuggestionsMade() const;
  // For benchmarks: forgets every answer (the dictionary stays loaded), so a
  // check can be timed as the first one of the program.
  void ForgetWords();

 private:
  struct Copy;
  struct Entry {
    int8_t known = -1;  // -1 not asked yet
    bool suggested = false;
    std::vector<std::string> suggestions;
  };
  struct WordHash {
    using is_transparent = void;
    size_t operator()(std::string_view w) const { return std::hash<std::string_view>{}(w); }
  };

  SharedDictionary(DictionaryFiles files, std::string affix);
  // Loads one more copy of the dictionary.
  Result<std::unique_ptr<Copy>> load() const;
  // A copy no other thread uses, locked for the caller; with `second`, makes
  // sure two copies exist first (loading one if needed). nullptr when a
  // second copy cannot be loaded.
  Copy* lease(bool second);
  void store(std::string_view word, const Entry& learned);

  const DictionaryFiles files_;
  const std::string affix_;  // the tuned affix text, for loading more copies
  std::mutex poolMutex_;     // guards copies_ (not their use)
  std::vector<std::unique_ptr<Copy>> copies_;
  mutable std::shared_mutex cacheMutex_;
  std::unordered_map<std::string, Entry, WordHash, std::equal_to<>> cache_;
  size_t suggested_ = 0;  // guarded by cacheMutex_
};

}  // namespace SpellCheck
