// Hangul text helpers of the offline speller. Its words are runs of Hangul
// syllables (U+AC00 … U+D7A3), three bytes each in UTF-8, so a word's
// syllables lie at every third byte.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/utf8.h"

namespace SpellCheck::hangul {

// Decodes the code point at s[i] and returns its length in bytes. A byte that
// does not start a well-formed sequence counts as one code point of its own
// (U+FFFD), so it is copied through and never joins a word.
inline size_t DecodeAt(std::string_view s, size_t i, char32_t& cp) {
  const text::Utf8Decoded d = text::Utf8Decode(s, i);
  cp = d.cp;
  return d.ok ? d.length : 1;
}

inline bool IsSyllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// A non-empty run of Hangul syllables and nothing else.
inline bool IsSyllableWord(std::string_view w) {
  if (w.empty() || w.size() % 3 != 0) return false;
  for (size_t i = 0; i < w.size(); i += 3) {
    char32_t cp = 0;
    if (DecodeAt(w, i, cp) != 3 || !IsSyllable(cp)) return false;
  }
  return true;
}

// Syllables of a word of syllables.
inline size_t Syllables(std::string_view word) { return word.size() / 3; }

// The final consonant of the syllable word[at … at+2]: 0 for none, 8 for ㄹ,
// another number (1 … 27) for the others.
inline int FinalConsonant(std::string_view word, size_t at) {
  char32_t cp = 0;
  if (DecodeAt(word, at, cp) != 3 || !IsSyllable(cp)) return 0;
  return static_cast<int>((cp - 0xAC00) % 28);
}

}  // namespace SpellCheck::hangul
