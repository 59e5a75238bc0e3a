// SmiParser: SAMI files, an HTML-like document whose body is a run of sync
// blocks (<SYNC Start=…><P Class=…>caption). The parser works on plain text
// searches for a handful of markers, matched case-sensitively in two spellings
// (all upper or all lower case; where both occur, the earlier one counts). It
// does not parse HTML, nor interpret times or classes, nor look into the header.
//
// The reader (SmiSUBProc, declared in work_formats.h) sends the text of every
// block that holds no "&nbsp" and is not blank; the writer (SaveData) re-reads
// the stored upload with the same decoding, hands the i-th saved value to the
// i-th such block and writes the copy in the upload's own encoding. Both are
// stateless and may run on any thread.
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
  std::string Text;  // the caption, cleaned: "<br>" → "↵", markup stripped, CR/LF removed
};

struct SmiParser {
  std::string header;  // up to and including the opening body marker
  std::string body;    // between the body markers
  std::string footer;  // from the closing body marker to the end
  std::vector<SmiSync> subs;

  // Fills subs from body. Errors: "Bad Syntex sync closer error", "Bad Syntex
  // p tag close error".
  Result<void> ParsingBody();

  // header, then each block as Sync PTag Text ("↵" written as "<br>") CR LF,
  // then footer.
  std::string getResult() const;
};

// Splits the text at "<BODY>"/"<body>" and "</BODY>"/"</body>" (the closing
// marker searched after the opening one) and parses the body. Errors: "<body>
// not found", "</body> not found", and those of ParsingBody.
Result<SmiParser> NewSMIParser(std::string_view text);

// True for a block that reader and writer pass over.
bool IsPassedOver(const SmiSync& block);

// The corrected copy of a stored upload (its bytes as they were uploaded):
// the i-th value goes to the i-th counted caption, and the copy is in the
// upload's own encoding. Errors: "empty file" and the parser's errors.
Result<std::string> CorrectedCopy(std::string_view stored, std::vector<std::string> values);

}  // namespace SmiParser
