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

#include <string>
#include <string_view>

namespace formats {

std::string StripTags(std::string_view text);
// The same, appended to `out` (which must not overlap `text`).
void StripTagsTo(std::string_view text, std::string& out);

// StripTagsTo(ReplaceAll(text, "<br>", sign)) in one pass over the "<" of
// the text: each "<br>" becomes `sign` (which must hold no "<", ">", "-",
// quote or white space), then markup is stripped. Appended to `out` (which
// must not overlap `text`).
void StripTagsWithBreaksTo(std::string_view text, std::string_view sign, std::string& out);

// Replaces every `from` by `to`; returns the text unchanged when `from` does
// not occur.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// The same, appended to `out` (which must not overlap `text`).
void ReplaceAllTo(std::string_view text, std::string_view from, std::string_view to,
                  std::string& out);

}  // namespace formats
