#include "spellcheck/offline_markup.h"

#include "spellcheck/checkpoint.h"

namespace SpellCheck {

namespace {

// Decodes the code point at s[i] and returns its length in bytes. A byte that
// does not start a well-formed sequence counts as one code point of its own
// (U+FFFD), so it is copied through and never joins a word.
size_t decodeAt(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  const auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    cp = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    cp = ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    if (cp >= 0x10000 && cp <= 0x10FFFF) return 4;
  }
  cp = 0xFFFD;
  return 1;
}

struct Rendering {
  std::string origin, html, notag;
  int64_t errata = 0;
};

// Renders one line into the three texts; false when the look-up stopped.
bool markLine(std::string_view line, const WordLookup& lookup, Rendering& r) {
  AppendEscapedCaption(r.origin, line);
  size_t i = 0;
  while (i < line.size()) {
    char32_t cp = 0;
    size_t len = decodeAt(line, i, cp);
    if (!IsWordCodePoint(cp)) {
      AppendEscapedCaption(r.html, line.substr(i, len));
      AppendEscapedCaption(r.notag, line.substr(i, len));
      i += len;
      continue;
    }
    const size_t start = i;
    bool hangul = false;
    while (i < line.size()) {
      len = decodeAt(line, i, cp);
      if (!IsWordCodePoint(cp)) break;
      hangul = hangul || IsHangulCodePoint(cp);
      i += len;
    }
    const std::string_view word = line.substr(start, i - start);
    const WordVerdict* verdict = nullptr;
    if (hangul) {
      verdict = lookup(word);
      if (!verdict) return false;
    }
    if (!verdict || verdict->known) {
      AppendEscapedCaption(r.html, word);
      AppendEscapedCaption(r.notag, word);
      continue;
    }
    const std::string_view shown = verdict->suggestion.empty() ? word : verdict->suggestion;
    r.html += kSpellingMarkOpen;
    AppendEscapedCaption(r.html, shown);
    r.html += kSpellingMarkClose;
    AppendEscapedCaption(r.notag, shown);
    ++r.errata;
  }
  return true;
}

}  // namespace

bool IsHangulCodePoint(char32_t c) {
  return (c >= 0xAC00 && c <= 0xD7A3)      // syllables
         || (c >= 0x1100 && c <= 0x11FF)   // jamo
         || (c >= 0x3131 && c <= 0x318E)   // compatibility jamo (ㅋㅋ)
         || (c >= 0xA960 && c <= 0xA97F)   // jamo extended-A
         || (c >= 0xD7B0 && c <= 0xD7FF);  // jamo extended-B
}

bool IsWordCodePoint(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         IsHangulCodePoint(c);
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
