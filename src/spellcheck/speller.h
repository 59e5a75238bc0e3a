// SpellCheck::Speller: what a spell-check job sends its batches to. The online
// speller (naver_speller.h) and the offline one implement it; the job, its
// batching, its rows and its result file are the same for every speller.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/batch_map.h"
#include "result.h"
#include "spellcheck/spell_result.h"

namespace SpellCheck {

// Check() fails with an error that starts with this text when a reply arrived
// but cannot be read (the job writes "ZARVO_SPELL_JSON_ERROR"); every other
// failure counts as a failed request ("ZARVO_SPELL_CHECK_ERROR").
inline constexpr std::string_view kUnreadableReply = "unreadable reply";

class Speller {
 public:
  virtual ~Speller() = default;

  // Checks one batch text: captions, each followed by CR LF. The reply's
  // `OriginHTML` and `HTML` carry one "<br>"-separated piece per line of the
  // text, in order (so the job can pair them line by line); a reply without a
  // result leaves both empty. Called from the job's thread only.
  virtual Result<SpellCheckMsg> Check(const std::string& batchText) = 0;

  // Called once by the job, before the first Check(), with every batch of the
  // upload (also those a resumed job keeps), so that a speller judging words
  // by the whole file can read it first. Called from the job's thread; may
  // take a while, and gives up early after Interrupt(). Default: nothing.
  virtual void Prepare(const BatchMap& batches) { (void)batches; }

  // True when the job must pause 500–1000 ms after each batch (a remote
  // service); false for a speller that runs in the process.
  virtual bool Paced() const = 0;

  // Asks a Check() running on another thread to give up as soon as it can (the
  // program is quitting). Safe from any thread; a no-op for a speller whose
  // checks are short anyway.
  virtual void Interrupt() {}
};

// Makes a job's speller on the job's own thread (a speller may keep state that
// must not cross threads). Fails when the speller cannot be had.
using SpellerFactory = std::function<Result<std::unique_ptr<Speller>>()>;

}  // namespace SpellCheck
