// The pieces of the spell-check job that work on texts only: taking the
// callback wrapper off a reply, reading the reply envelope, pairing a batch's
// lines into result rows, and writing the result list. No I/O here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace SpellCheck {

// Markers the job writes into the result file instead of a list. The page
// tells them apart by exact comparison.
inline constexpr const char* kSpellCheckError = "ZARVO_SPELL_CHECK_ERROR";
inline constexpr const char* kSpellJSONError = "ZARVO_SPELL_JSON_ERROR";
inline constexpr const char* kResultDiffError = "ZARVO_RESULT_DIFF_ERROR";
inline constexpr const char* kResultIsEmpty = "ZARVO_RESULT_IS_EMPTY";
inline constexpr const char* kJSONError = "ZARVO_JSON_ERROR";

// One result row: one line of the text as sent and the same line corrected,
// both speller markup.
struct SpellResult {
  std::string OriginHTML;  // "origin_html"
  std::string HTML;        // "html"
};

// The reply envelope {"message":{"result":{...}}}. A missing member (or a JSON
// null) leaves its field empty; a member of another type makes the reply
// unreadable.
struct SpellCheckMsg {
  int64_t ErrataCount = 0;
  std::string OriginHTML;
  std::string HTML;
  std::string NotagHTML;
};

// Removes every "<callbackName>(" and, when the last ");" is followed by
// nothing but white space, that ");" and what follows it. Any other ");"
// (inside a caption, say) stays.
std::string TakeOffCallback(std::string body, const std::string& callbackName);

// Reads the unwrapped reply: one JSON value with nothing but white space
// around it. Fails when it is not a readable envelope.
Result<SpellCheckMsg> ReadSpellCheckMsg(std::string_view text);

// Splits at every "<br>" (exact, case included). Every piece counts: "" gives
// one empty piece, a text ending in "<br>" an empty last piece.
std::vector<std::string> SplitBr(std::string_view text);

// Pairs the lines of one batch. `sent` is the batch text (captions each
// followed by CR LF); the speller marks each of its line breaks with "<br>",
// so both replies must split into exactly as many pieces as `sent` splits
// into lines at CR LF, and piece j must hold text in both replies exactly
// when line j of `sent` holds a caption. Then every caption gives one row, in
// order, appended to `rows`; empty pieces (the one after the last CR LF) are
// passed over. Returns false, appending nothing, when the reply does not line
// up with the captions sent, so that no row can land on the wrong caption.
bool AppendBatchRows(std::string_view sent, std::string_view originHTML, std::string_view html,
                     std::vector<SpellResult>& rows);

// The compact JSON list [{"origin_html":…,"html":…},…] with <, >, & and
// U+2028/U+2029 escaped.
Result<std::string> EncodeResults(const std::vector<SpellResult>& rows);

}  // namespace SpellCheck
