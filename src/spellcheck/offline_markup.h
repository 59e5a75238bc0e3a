// The offline speller's rendering of a batch: the words of each line are
// looked up and the reply is written in the same markup as the online
// speller's, so the job pairs its lines and the page shows its rows unchanged.
// No dictionary here: the caller supplies the look-up.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "spellcheck/spell_result.h"

namespace SpellCheck {

// What the dictionary says about one word.
struct WordVerdict {
  bool known = true;
  std::string suggestion;  // the first suggestion for an unknown word; empty when there is none
};

// Looks one word up. Returns nullptr to stop the rendering (the check was
// interrupted).
using WordLookup = std::function<const WordVerdict*(std::string_view word)>;

// The spelling mark of the online speller, around a corrected word.
inline constexpr std::string_view kSpellingMarkOpen = "<em class='red_text'>";
inline constexpr std::string_view kSpellingMarkClose = "</em>";

// A word is a longest run of Hangul (syllables and jamo), ASCII letters and
// digits; only words holding Hangul are looked up (the dictionary is Korean:
// numbers and Latin words pass unmarked). Everything else is copied.
bool IsWordCodePoint(char32_t c);
bool IsHangulCodePoint(char32_t c);

// Renders a batch text (captions, each followed by CR LF) as a speller reply:
// each line becomes one "<br>"-separated piece of `OriginHTML` (the line,
// with &, < and > escaped) and of `HTML` (the same, each unknown word marked
// with the spelling class and replaced by its first suggestion, or kept when
// there is none). `NotagHTML` is `HTML` without the marks; `ErrataCount`
// counts the marked words. Lines are split at CR LF only, as the job pairs
// them; a lone CR or LF stays inside its line. nullopt when `lookup` stopped.
std::optional<SpellCheckMsg> MarkBatch(std::string_view batchText, const WordLookup& lookup);

}  // namespace SpellCheck
