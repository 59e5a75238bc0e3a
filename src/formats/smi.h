// SmiParser: SAMI files, an HTML-like document whose body is a run of sync
// blocks (<SYNC Start=…><P Class=…>caption), often with a further paragraph
// per block in another language (<P Class=ENCC>…). The parser works on plain
// text searches for a handful of markers, matched case-sensitively in two
// spellings (all upper or all lower case; where both occur, the earlier one
// counts); markers inside comments are no markers. It does not parse HTML, nor
// interpret times or classes, nor look into the header.
//
// The reader (SmiSUBProc, declared in work_formats.h) sends the caption of
// every block (its first paragraph) that holds no "&nbsp" and is not blank;
// the writer (SaveData) re-reads the stored upload with the same decoding,
// hands the i-th saved value to the i-th such block and writes the copy in the
// upload's own encoding. A caption whose value equals the text read from it
// comes back as it stood, markup and all; further paragraphs and comments
// always do. Both are stateless and may run on any thread.
#pragma once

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
  // What followed PTag up to the next sync tag, as it stood, without line ends
  // at its ends: the caption's markup, then any further paragraphs.
  std::string Content;
  size_t CaptionSize = 0;  // the bytes of Content up to a further paragraph
};

struct SmiParser {
  std::string header;  // up to and including the opening body marker
  std::string body;    // between the body markers
  std::string footer;  // from the closing body marker to the end
  std::vector<SmiSync> subs;

  // Fills subs from body. Errors: "Bad Syntex sync closer error", "Bad Syntex
  // p tag close error".
  Result<void> ParsingBody();

  // header, the comments that stood in front of the first block, then each
  // block as Sync PTag, its content, CR LF, then footer. The content is
  // Content as it stood while Text is what was read from it; otherwise Text
  // ("↵" written as "<br>", markup that would be read as markup escaped)
  // takes the caption's place inside the formatting tags that wholly wrapped
  // it, and comments and further paragraphs stay.
  std::string getResult() const;
};

// Splits the text at "<BODY>"/"<body>" and "</BODY>"/"</body>" (the closing
// marker searched after the opening one; neither inside a comment) and parses
// the body. Errors: "<body>
// not found", "</body> not found", and those of ParsingBody.
Result<SmiParser> NewSMIParser(std::string_view text);

// True for a block that reader and writer pass over.
bool IsPassedOver(const SmiSync& block);

// The corrected copy of a stored upload (its bytes as they were uploaded):
// the i-th value goes to the i-th counted caption, and the copy is in the
// upload's own encoding. Errors: "empty file" and the parser's errors.
Result<std::string> CorrectedCopy(std::string_view stored, std::vector<std::string> values);

}  // namespace SmiParser
