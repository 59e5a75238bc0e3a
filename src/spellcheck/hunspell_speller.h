// SpellCheck::HunspellSpeller: the offline speller. Checks batches against
// the Korean Hunspell dictionary of the system, in the process, with no
// network. Its replies are rendered like the online speller's (offline_markup.h).
//
// One instance serves one job on one thread (Hunspell is not thread-safe);
// only Interrupt() may be called from another thread. Each distinct word is
// looked up once per instance: suggestions cost far more than look-ups, and a
// file repeats its words across batches.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "result.h"
#include "spellcheck/job_setup.h"
#include "spellcheck/offline_markup.h"
#include "spellcheck/spell_result.h"
#include "spellcheck/speller.h"

class Hunspell;

namespace SpellCheck {

// The offline speller as a job's speller: "offline", made on the job's thread
// (loading the dictionary there, not on the upload's).
JobSetup OfflineJobSetup();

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

class HunspellSpeller : public Speller {
 public:
  // Loads the dictionary, its affix text tuned by TuneAffixForSpeed (about a
  // second for the Korean one); call it on the thread that will check. Fails
  // when a file cannot be read or the dictionary is not UTF-8.
  static Result<std::unique_ptr<HunspellSpeller>> Open(const DictionaryFiles& files);
  // Open(FindKoreanDictionary()).
  static Result<std::unique_ptr<HunspellSpeller>> OpenKorean();

  ~HunspellSpeller() override;
  HunspellSpeller(const HunspellSpeller&) = delete;
  HunspellSpeller& operator=(const HunspellSpeller&) = delete;

  // Checks one batch text (captions, each followed by CR LF): one
  // "<br>"-separated piece per line in both `OriginHTML` and `HTML`. Fails
  // only when interrupted.
  Result<SpellCheckMsg> Check(const std::string& batchText) override;

  // Runs in the process: no pause between batches.
  bool Paced() const override { return false; }

  // Makes a Check() running on another thread give up before its next word.
  void Interrupt() override { interrupted_.store(true, std::memory_order_relaxed); }

  // Distinct words looked up so far (for the benchmark).
  size_t WordsLookedUp() const { return verdicts_.size(); }

 private:
  explicit HunspellSpeller(std::unique_ptr<Hunspell> hunspell);
  const WordVerdict* lookUp(std::string_view word);

  std::unique_ptr<Hunspell> hunspell_;
  // Looked up by the string_view of a word, without copying it.
  struct WordHash {
    using is_transparent = void;
    size_t operator()(std::string_view w) const { return std::hash<std::string_view>{}(w); }
  };
  std::unordered_map<std::string, WordVerdict, WordHash, std::equal_to<>> verdicts_;
  std::atomic<bool> interrupted_{false};
};

}  // namespace SpellCheck
