/*
 * Renders a batch line by line and word by word into the three texts of a speller reply. MarkBatch
 * cuts the lines, ForEachWord finds the words in each, and markLine's callback fetches the verdict
 * and copies the text in between. One Rendering collects the output of all lines, so the three
 * texts keep the same number of line separators. A look-up without a verdict ends the walk at
 * once, and the partial output is dropped.
 */
#include "spellcheck/offline_markup.h"

#include "spellcheck/checkpoint.h"
#include "spellcheck/hangul.h"

namespace SpellCheck {

namespace {

bool isAsciiAlnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Quotes and brackets that close a token: a particle right after one belongs
// to the quoted word ('engaged'를, "사텐"이).
bool isClosingMark(char32_t c) {
  switch (c) {
    case '\'':
    case '"':
    case ')':
    case ']':
    case '}':
    case 0x2019:  // ’
    case 0x201D:  // ”
    case 0x300D:  // 」
    case 0x300F:  // 』
    case 0x3009:  // 〉
    case 0x300B:  // 》
      return true;
    default:
      return false;
  }
}

struct Rendering {
  std::string origin, html, notag;
  int64_t errata = 0;
};

void appendMarked(Rendering& r, std::string_view word, const WordVerdict& v) {
  // An offer can come without a suggestion, as when FileWords::decide finds none to pick; the word
  // then stands in, so the mark is not left empty.
  const std::string_view shown = v.suggestion.empty() ? word : std::string_view(v.suggestion);
  switch (v.kind) {
    case WordVerdict::kFine:
      AppendEscapedCaption(r.html, word);
      AppendEscapedCaption(r.notag, word);
      // Returns instead of breaking, because the code after the switch closes a mark and counts
      // it.
      return;
    case WordVerdict::kCorrection:
      r.html += kSpellingMarkOpen;
      AppendEscapedCaption(r.html, shown);
      AppendEscapedCaption(r.notag, shown);
      break;
    case WordVerdict::kOffer:
      r.html += kOfferMarkOpen;
      AppendEscapedCaption(r.html, shown);
      AppendEscapedCaption(r.notag, word);
      break;
    case WordVerdict::kName:
      r.html += kNameMarkOpen;
      AppendEscapedCaption(r.html, word);
      AppendEscapedCaption(r.notag, word);
      break;
  }
  r.html += kMarkClose;
  ++r.errata;
}

// Renders one line into the three texts; false when the look-up stopped.
bool markLine(std::string_view line, const WordLookup& lookup, Rendering& r) {
  AppendEscapedCaption(r.origin, line);
  size_t copied = 0;  // line[copied …] is not rendered yet
  const bool complete = ForEachWord(line, [&](std::string_view word, bool attached) {
    const std::optional<WordVerdict> v = lookup(word, attached);
    if (!v) return false;
    // The word is a view into the line, so the pointer difference is its byte offset; a copy of
    // the word would break this.
    const size_t at = static_cast<size_t>(word.data() - line.data());
    const std::string_view between = line.substr(copied, at - copied);
    AppendEscapedCaption(r.html, between);
    AppendEscapedCaption(r.notag, between);
    appendMarked(r, word, *v);
    copied = at + word.size();
    return true;
  });
  if (!complete) return false;
  AppendEscapedCaption(r.html, line.substr(copied));
  AppendEscapedCaption(r.notag, line.substr(copied));
  return true;
}

}  // namespace

bool ForEachWord(std::string_view line,
                 const std::function<bool(std::string_view word, bool attached)>& each) {
  // Both start at 0 for each line, so a digit or quote at the end of one line never attaches to a
  // word on the next.
  char32_t before = 0, beforeThat = 0;  // the code points in front of line[i]
  size_t i = 0;
  while (i < line.size()) {
    char32_t cp = 0;
    size_t len = hangul::DecodeAt(line, i, cp);
    if (!hangul::IsSyllable(cp)) {
      beforeThat = before;
      before = cp;
      i += len;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && (len = hangul::DecodeAt(line, i, cp)) == 3 &&
           hangul::IsSyllable(cp)) {
      i += len;
    }
    // Stays 0 when the word ends the line, which counts as neither letter nor digit.
    char32_t after = 0;
    if (i < line.size()) hangul::DecodeAt(line, i, after);
    // For 'engaged'를, before is the quote and beforeThat is d, so the particle is glued; with a
    // space in front of the quote it is not.
    const bool glued =
        isClosingMark(before) && (isAsciiAlnum(beforeThat) || hangul::IsSyllable(beforeThat));
    const bool attached = isAsciiAlnum(before) || isAsciiAlnum(after) || glued;
    if (!each(line.substr(start, i - start), attached)) return false;
    // Stands for the run just passed, as only the class of the code point is tested: in "사텐"이 the
    // closing quote is then seen to follow a syllable.
    beforeThat = before = 0xAC00;  // a syllable
  }
  return true;
}

std::optional<SpellCheckMsg> MarkBatch(std::string_view batchText, const WordLookup& lookup) {
  Rendering r;
  r.origin.reserve(batchText.size() + batchText.size() / 4);
  r.html.reserve(batchText.size() * 2);
  r.notag.reserve(batchText.size() + batchText.size() / 4);
  size_t from = 0;
  for (;;) {
    const size_t at = batchText.find("\r\n", from);
    const std::string_view line =
        batchText.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (!markLine(line, lookup, r)) return std::nullopt;
    // Tested after the line is rendered, so the text behind the last CR LF counts as a line even
    // when empty: a batch of "a" and CR LF gives "a", a separator and an empty piece.
    if (at == std::string_view::npos) break;
    r.origin += "<br>";
    r.html += "<br>";
    r.notag += "<br>";
    from = at + 2;
  }
  SpellCheckMsg msg;
  msg.ErrataCount = r.errata;
  msg.OriginHTML = std::move(r.origin);
  msg.HTML = std::move(r.html);
  msg.NotagHTML = std::move(r.notag);
  return msg;
}

}  // namespace SpellCheck
