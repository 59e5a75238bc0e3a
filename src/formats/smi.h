// SmiParser: SAMI files, an HTML-like document whose body is a run of sync
// blocks (<SYNC Start=…><P Class=…>caption), often with a further paragraph
// per block in another language (<P Class=ENCC>…). The parser works on plain
// text searches for a handful of markers, matched case-sensitively in two
// spellings (all upper or all lower case; where both occur, the earlier one
// counts); markers inside comments are no markers. It does not parse HTML, nor
// interpret times or classes, nor look into the header.
//
// The reader (ReadBatches, declared in work_formats.h) batches the caption of
// every block (its first paragraph) that holds no "&nbsp" and is not blank;
// the writer (SaveData) re-reads the stored upload with the same decoding,
// hands the i-th saved value to the i-th such block and writes the upload
// back with only the changed captions replaced: header, footer, line ends,
// comments, stray lines and further paragraphs come back as they stood. Both are stateless and may
// run on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/work_formats.h"
#include "result.h"

namespace SmiParser {

struct SmiSync {
  std::string Sync;  // the sync tag as it stood, "<SYNC" through its ">"
  std::string PTag;  // the paragraph tag as it stood; empty when the block has none
  // The caption as read: line-break tags → "↵", markup stripped, a line end
  // between two characters of text → one space, other line ends removed.
  std::string Text;
  // Where the caption's own markup lies in the text that was read: after the
  // paragraph tag and the comments and line ends in front of it, up to the
  // line ends, comments or further paragraph after it.
  size_t textBegin = 0;
  size_t textEnd = 0;
  // Reader and writer pass the block over: it only clears the screen
  // ("&nbsp") or holds nothing but white space.
  bool passedOver = false;
};

struct SmiParser {
  std::vector<SmiSync> subs;
};

// Finds the body between "<BODY>"/"<body>" and "</BODY>"/"</body>" (the
// closing marker searched after the opening one; neither inside a comment)
// and cuts it into sync blocks. Errors: "<body> not found", "</body> not
// found", "Bad Syntex sync closer error", "Bad Syntex p tag close error".
Result<SmiParser> NewSMIParser(std::string_view text);

// The corrected copy of a stored upload (its bytes as they were uploaded):
// the upload itself, with the markup of each counted caption whose value
// (the i-th value for the i-th counted caption) differs from the text read
// from it replaced by the value: inside the formatting tags that wholly
// wrapped it, line breaks as "<br>", markup look-alikes and "&nbsp" escaped.
// A blank value (a caption the user emptied) leaves the paragraph empty, a
// block the reader then passes over: the copy counts one caption fewer.
// The copy is in the upload's encoding; an EUC-KR upload whose values hold a
// character CP949 lacks is copied whole as UTF-8 with a mark (the reader
// keeps character references as text, so none can stand for it). Errors:
// "empty file", the parser's errors, and "copy would not read back" when
// markup in odd places would make the copy read otherwise.
Result<std::string> CorrectedCopy(std::string stored, std::vector<std::string> values);

namespace internal {

// ReadBatches without its shortcuts: every block cut by the general block
// parser, every caption split into its parts and its markup stripped in two
// passes. The same batches, the same errors; for the fuzzer that holds the
// reader's fast paths to it (fuzz/smi_paths_fuzz.cc), not for the program.
Result<formats::CaptionBatches> ReadBatchesGeneral(std::string_view text);

}  // namespace internal

}  // namespace SmiParser
