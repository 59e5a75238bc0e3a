// The character classes that markup is read with, as an HTML tokenizer has
// them: the white space inside a tag, and the ASCII letters a tag name starts
// with. Byte-wise, so a byte of a multi-byte character is neither.
#pragma once

namespace text {

// Space, tab, line feed, carriage return, form feed: what separates a tag's
// name and attributes (no vertical tab).
inline bool IsTagSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace text
