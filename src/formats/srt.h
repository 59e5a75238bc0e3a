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
  std::string Text;   // text lines joined by "↵", markup stripped
};

struct SrtParser {
  std::vector<SrtTags> subs;

  // Each cue as Idx CR LF Tline CR LF Text ("↵" written as "<br>") CR LF CR LF.
  std::string GetResult() const;
};

// Cuts UTF-8 text into cues. Lines end at LF (a CR before it is dropped); blank
// lines in front of an index line are skipped. Reading stops, as if the text
// ended there, at a line longer than 65,536 bytes with its line end. Errors:
// "time info read error" (an index line without a line after it), "data is
// empty" (no cue).
Result<SrtParser> NewSRTParser(std::string_view text);

// The corrected copy of a stored upload (its bytes as they were uploaded):
// the i-th value goes to the i-th counted caption, and the copy is in the
// upload's own encoding. Errors: "empty file" and the parser's errors.
Result<std::string> CorrectedCopy(std::string_view stored, std::vector<std::string> values);

}  // namespace SrtParser
