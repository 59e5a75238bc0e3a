// Removes markup from a caption text the way an HTML tokenizer sees it, and
// keeps everything else byte for byte (character references are not decoded).
//
//   - A tag starts only at "<" + ASCII letter or "</" + ASCII letter and runs
//     to its ">" (a ">" inside a quoted attribute value does not end it).
//   - "</>" vanishes; "</" + anything else is a bogus comment up to ">".
//   - "<!--" ... "-->" is a comment ("<!-->" and "<!--->" end at once).
//   - "<!" ... ">" and "<?" ... ">" are bogus comments.
//   - Any other "<" is text. Markup left open at the end of the text is removed
//     to the end.
// Pure function, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace formats {

std::string StripTags(std::string_view text);
// The same, appended to `out` (which must not overlap `text`).
void StripTagsTo(std::string_view text, std::string& out);

// A line-break tag is "<br" in any letter case followed by nothing but white
// space and "/" up to its ">" ("<br>", "<BR>", "<br/>", "<Br />"). Returns
// the end (one past ">") of the line-break tag starting at s[i], or npos.
size_t BreakTagEnd(std::string_view s, size_t i);

// Replaces every line-break tag by `sign`; appended to `out` (which must not
// overlap `text`).
void ReplaceBreakTagsTo(std::string_view text, std::string_view sign, std::string& out);

// StripTagsTo over the text with every line-break tag replaced by `sign`
// (which must hold no "<", ">", "-", quote or white space). Appended to `out`
// (which must not overlap `text`).
void StripTagsWithBreaksTo(std::string_view text, std::string_view sign, std::string& out);
// The same with a buffer of the caller's for the intermediate text, so that a
// reader cleaning caption after caption allocates once.
void StripTagsWithBreaksTo(std::string_view text, std::string_view sign, std::string& out,
                           std::string& scratch);

// StripTagsWithBreaksTo written to `out`, which has room for text.size()
// bytes, for the usual caption (all markup closes, and only line-break tags
// hold a "<"): returns the bytes written, or npos when the caption needs
// StripTagsWithBreaksTo. `sign` is at most four bytes.
size_t StripTagsWithBreaksInto(std::string_view text, std::string_view sign, char* out);

// StripTagsWithBreaksTo for caption after caption: written to `buf` (the
// caller's, on its stack, sized for the usual caption) where the one pass can,
// otherwise to `out` (cleared first; `scratch` holds the intermediate text).
// The text returned views `buf` or `out`.
template <size_t N>
std::string_view StripCaptionMarkup(std::string_view text, std::string_view sign, char (&buf)[N],
                                    std::string& out, std::string& scratch) {
  if (text.size() <= N) {
    const size_t n = StripTagsWithBreaksInto(text, sign, buf);
    if (n != std::string_view::npos) return std::string_view(buf, n);
  }
  out.clear();
  StripTagsWithBreaksTo(text, sign, out, scratch);
  return out;
}

// Where the markup starting at the "<" at s[lt] ends (one past its ">"); lt
// itself when that "<" is text; npos when the markup is never closed.
size_t MarkupEndAt(std::string_view s, size_t lt);

// The end (one past "-->") of the comment starting at s[lt] ("<!--"); npos
// when no comment starts there or it is never closed.
size_t CommentEndAt(std::string_view s, size_t lt);

// Replaces every `from` by `to`; returns the text unchanged when `from` does
// not occur.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// The same, appended to `out` (which must not overlap `text`).
void ReplaceAllTo(std::string_view text, std::string_view from, std::string_view to,
                  std::string& out);

}  // namespace formats
