// SpellCheck::HunspellSpeller: the offline speller. Checks batches against
// the Korean Hunspell dictionary of the system, in the process, with no
// network. Its replies are rendered like the online speller's
// (offline_markup.h); which words it marks, and how, follows the rules of
// offline_rules.h over the whole file.
//
// The dictionary and every answer it gave are shared by all offline checks of
// the program (shared_dictionary.h): loaded once, each word looked up and
// given suggestions once. A speller serves one job: Prepare() and Check() run
// on the job's thread; only Interrupt() may be called from another thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "result.h"
#include "spellcheck/job_setup.h"
#include "spellcheck/offline_rules.h"
#include "spellcheck/shared_dictionary.h"
#include "spellcheck/spell_result.h"
#include "spellcheck/speller.h"

namespace SpellCheck {

// The offline speller as a job's speller: "offline", made on the job's thread
// (the first one of the program loads the dictionary there, not on the
// upload's).
JobSetup OfflineJobSetup(OfflineRules rules = {});

// The form of a word that the user's dictionary keeps: the word less the
// particle after it (리디아는 → 리디아), as the Korean dictionary tells them
// apart, so the name then counts with any particle; the word as given when
// the dictionary is not installed. Loads the dictionary if no check has yet.
std::string UserWordOf(std::string_view word);

class HunspellSpeller : public Speller {
 public:
  // A speller over the dictionary of these files (loaded once per program, see
  // SharedDictionary::Get) with the user's words as they are now. Fails when
  // the dictionary cannot be had.
  static Result<std::unique_ptr<HunspellSpeller>> Open(const DictionaryFiles& files,
                                                       OfflineRules rules = {});
  // Open(FindKoreanDictionary()).
  static Result<std::unique_ptr<HunspellSpeller>> OpenKorean(OfflineRules rules = {});

  ~HunspellSpeller() override;
  HunspellSpeller(const HunspellSpeller&) = delete;
  HunspellSpeller& operator=(const HunspellSpeller&) = delete;

  // Reads every word of the file first: how often each name recurs decides
  // how it is marked, and the suggestions the marks need are worked out here,
  // on both cores when there are many.
  void Prepare(const BatchMap& batches) override;

  // Checks one batch text (captions, each followed by CR LF): one
  // "<br>"-separated piece per line in both `OriginHTML` and `HTML`. Without
  // Prepare() the batch is taken for the whole file. Fails only when
  // interrupted.
  Result<SpellCheckMsg> Check(const std::string& batchText) override;

  // Runs in the process: no pause between batches.
  bool Paced() const override { return false; }

  // Makes a Prepare() or Check() running on another thread give up before its
  // next word.
  void Interrupt() override { interrupted_.store(true, std::memory_order_relaxed); }

  SharedDictionary& Dictionary() { return *dictionary_; }

 private:
  HunspellSpeller(std::shared_ptr<SharedDictionary> dictionary, OfflineRules rules);
  void readWords(std::string_view text);
  // Judges the words read so far and works out the suggestions they want.
  void judgeWords();

  std::shared_ptr<SharedDictionary> dictionary_;
  UserWords user_;  // as they were when the speller was made
  FileWords words_;
  bool prepared_ = false;
  std::atomic<bool> interrupted_{false};
};

}  // namespace SpellCheck
