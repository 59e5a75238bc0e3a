// SpellCheck::JobSetup: what an upload hands, through its format reader, to the
// spell-check job besides the batches: which speller checks them and whether the
// job may continue an earlier, unfinished check of the same upload.
#pragma once

#include <string>
#include <utility>

#include "spellcheck/speller.h"

namespace SpellCheck {

struct JobSetup {
  // The online speller with this access key (the common case; also lets
  // callers pass the key where a setup is expected).
  JobSetup(std::string key);                                 // NOLINT: implicit by design
  JobSetup(const char* key) : JobSetup(std::string(key)) {}  // NOLINT
  // Another speller, made by `make` on the job's thread; `name` is what the page
  // is told ("offline").
  JobSetup(std::string name, SpellerFactory make)
      : spellerName(std::move(name)), makeSpeller(std::move(make)) {}

  std::string spellerName;  // "naver" or "offline"
  std::string passportKey;  // the online speller's access key; empty otherwise
  SpellerFactory makeSpeller;

  // When set and the work folder holds a checkpoint of this very upload, the
  // job keeps the rows checked there and starts at the first unchecked batch.
  bool resume = false;
  // Names the upload's bytes and work type; a checkpoint applies only to the
  // upload it was written for. Empty: the job keeps no checkpoint identity.
  std::string uploadDigest;
};

}  // namespace SpellCheck
