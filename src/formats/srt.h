// SrtParser: SubRip files. A cue is an index line, a time line and text lines
// ended by a blank line; index and time lines are carried through untouched and
// never interpreted.
//
// The reader (ReadBatches, declared in work_formats.h) batches the text of
// every cue that is not blank for checking; the writer (SaveData) re-reads the stored
// upload with the same decoding, hands the i-th saved value to the i-th such
// cue and writes the upload back with only the changed texts replaced. Both are stateless and
// may run on any thread.
#pragma once

#include <cstddef>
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
  // Where the text lines lie in the text that was read: from the first one's
  // start to the end of the last one, without its line end (both just after
  // the time line's line end when the cue has none).
  size_t textBegin = 0;
  size_t textEnd = 0;
};

struct SrtParser {
  std::vector<SrtTags> subs;
};

// Cuts UTF-8 text into cues. Lines end at LF (a CR before it is dropped); a
// line of white space only is blank, and so is a byte-order mark alone on the
// first line; blank lines in front of an index line are skipped. Errors:
// "time info read error" (an index line without a line after it), "data is
// empty" (no cue), "line too long" (a line longer than 65,536 bytes with its
// line end: the whole text is refused rather than read in part).
Result<SrtParser> NewSRTParser(std::string_view text);

// The corrected copy of a stored upload (its bytes as they were uploaded):
// the upload itself, with the text lines of each counted caption whose value
// (the i-th value for the i-th counted caption) differs from the text read
// from them replaced by the value. The value is written inside the
// formatting tags that wholly wrapped the old text, a line break as the
// cue's own line end (LF stays LF), or as "<br>" where a line of its own
// would be blank and end the cue; markup look-alikes are escaped so that the
// copy reads back to the value. A blank value (a caption the user emptied)
// leaves the cue without text, which the reader then does not count: the
// copy counts one caption fewer. The copy is in the upload's encoding; an
// EUC-KR upload whose values hold a character CP949 lacks is copied whole as
// UTF-8 with a mark (SubRip has no escape for it). Errors: "empty file" and
// the parser's errors.
Result<std::string> CorrectedCopy(std::string stored, std::vector<std::string> values);

}  // namespace SrtParser
