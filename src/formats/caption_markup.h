// What SubRip and SAMI writers need to put a saved value back into a caption
// without losing what the user did not change, and so that the copy reads back
// to exactly the value.
//
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// The formatting tags (<i>, <b>, <u>, <font …>, in any letter case) that wholly
// enclose a caption's markup, outermost first: `open` is the markup's start up
// to where its text begins, `close` its end from where the text ends. Both are
// empty when the caption is not wholly wrapped ("<i>a</i> b <i>c</i>" is not).
struct Wrapping {
  std::string_view open;
  std::string_view close;
};
Wrapping FindWrapping(std::string_view raw);

// Appends a saved value as caption markup that our readers read back as the
// value itself: each line-break sign becomes "<br>"; a "<" that would start
// markup (followed by a letter, "/", "!" or "?") is written "<</>" (the empty
// end tag "</>" is dropped by every reader, so what remains is the "<" as
// text); a comment end ("-->", "--!>") is written "-</>->" ("-</>-!>") so
// that it cannot close a comment left open earlier in the file; with
// `escapeNbsp`, "&nbsp" is written "&</>nbsp" so that the block is not taken
// for a screen-clearing one.
void AppendValueMarkup(std::string& out, std::string_view value, bool escapeNbsp);

}  // namespace formats
