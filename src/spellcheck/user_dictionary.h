// SpellCheck user dictionary: the user's own words (names, terms), which the
// offline speller takes as known, alone or with a particle after them. They
// are kept one word a line in a file of the program's data folder, beside the
// work folder and out of reach of every name a request can give.
//
// Thread safety: every function may be called from any thread. The file is
// read again whenever it changed on disk (a hand edit counts), and written
// whole to a temporary file that is renamed over it.
#pragma once

#include <string>
#include <string_view>

#include "result.h"
#include "spellcheck/offline_rules.h"

namespace SpellCheck {

// The file's path; set at start (tests set their own). With none set the
// words live in memory only.
void SetUserDictionaryPath(std::string path);

// The words now, sorted.
UserWords UserDictionaryWords();

// Adds a word (1 to 32 Hangul syllables, IsStorableUserWord) and writes the
// file. Fails, changing nothing, for any other text or when the file cannot
// be written. Adding a word that is there already succeeds.
Result<UserWords> AddUserWord(std::string_view word);

// Removes a word and writes the file; removing a word that is not there
// succeeds. Fails, changing nothing, when the file cannot be written.
Result<UserWords> RemoveUserWord(std::string_view word);

}  // namespace SpellCheck
