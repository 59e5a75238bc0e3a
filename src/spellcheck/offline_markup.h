// The offline speller's rendering of a batch: the words of each line are
// judged and the reply is written in the same markup as the online speller's,
// so the job pairs its lines and the page shows its rows unchanged. No
// dictionary here: the caller supplies the verdicts (offline_rules.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "spellcheck/offline_rules.h"
#include "spellcheck/spell_result.h"

namespace SpellCheck {

// The verdict on one place of a word; nullopt stops the rendering (the check
// was interrupted). `attached`: see OfflineRules::attachedPieces.
using WordLookup = std::function<std::optional<WordVerdict>(std::string_view word, bool attached)>;

// The marks. A correction is the online speller's spelling mark around the
// suggestion. An offer carries a second class: the page shows its suggestion
// but its bulk copy keeps the original wording there. A name or term is the
// mark of a word the dictionary does not know, around the word unchanged.
inline constexpr std::string_view kSpellingMarkOpen = "<em class='red_text'>";
inline constexpr std::string_view kOfferMarkOpen = "<em class='red_text offer_only'>";
inline constexpr std::string_view kNameMarkOpen = "<em class='violet_text'>";
inline constexpr std::string_view kMarkClose = "</em>";

// Calls `each(word, attached)` for every word of a line, in order. A word is a
// longest run of Hangul syllables (the dictionary is Korean: numbers, Latin
// words and lone jamo such as ㅋㅋ are not looked up). It is attached when it
// touches an ASCII letter or digit (2024년, TV를, 3이상의) or follows a closing
// quote or bracket that follows a word ('engaged'를). Returns false as soon as
// `each` does.
bool ForEachWord(std::string_view line,
                 const std::function<bool(std::string_view word, bool attached)>& each);

// Renders a batch text (captions, each followed by CR LF) as a speller reply:
// each line becomes one "<br>"-separated piece of `OriginHTML` (the line,
// with &, < and > escaped) and of `HTML` (the same, each word with a verdict
// other than kFine inside its mark, a correction or offer showing its
// suggestion, or the word itself when there is none). `NotagHTML` is `HTML`
// without the marks and with only the corrections applied; `ErrataCount`
// counts the marks. Lines are split at CR LF only, as the job pairs them; a
// lone CR or LF stays inside its line. nullopt when `lookup` stopped.
std::optional<SpellCheckMsg> MarkBatch(std::string_view batchText, const WordLookup& lookup);

}  // namespace SpellCheck
