// SrtParser: SubRip files. A cue is an index line, a time line and text lines
// ended by a blank line; index and time lines are carried through untouched and
// never interpreted.
//
// The reader (SrtSUBProc, declared in work_formats.h) sends the text of every
// cue that is not blank for checking; the writer (SaveData) re-reads the stored
// upload with the same decoding, hands the i-th saved value to the i-th such
// cue and writes the copy in the upload's own encoding. Both are stateless and
// may run on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/work_formats.h"
#include "result.h"

namespace SrtParser {

struct SrtTags {
  std::string Idx;    // index line as it stood, without its line end
  std::string Tline;  // time line as it stood, without its line end
  std::string Text;   // text lines joined by "↵", line-break tags as "↵", markup stripped
  std::string Raw;    // the text lines as they stood, with their line ends
};

struct SrtParser {
  std::vector<SrtTags> subs;

  // Each cue as Idx CR LF Tline CR LF, its text, CR LF CR LF. The text is the
  // Raw lines each ended by CR LF while Text is what was read from them;
  // otherwise Text on one line ("↵" written as "<br>", markup that would be
  // read as markup escaped) inside the formatting tags that wholly wrapped Raw.
  std::string GetResult() const;
};

// Cuts UTF-8 text into cues. Lines end at LF (a CR before it is dropped); a
// line of white space only is blank, and so is a byte-order mark alone on the
// first line; blank lines in front of an index line are skipped. Errors:
// "time info read error" (an index line without a line after it), "data is
// empty" (no cue), "line too long" (a line longer than 65,536 bytes with its
// line end: the whole text is refused rather than read in part).
Result<SrtParser> NewSRTParser(std::string_view text);

// The corrected copy of a stored upload (its bytes as they were uploaded):
// the i-th value goes to the i-th counted caption, and the copy is in the
// upload's own encoding. A caption whose value equals the text read from it
// keeps its own text lines, markup and all. Errors: "empty file" and the
// parser's errors.
Result<std::string> CorrectedCopy(std::string_view stored, std::vector<std::string> values);

}  // namespace SrtParser
