// What both XML dialects share around their caption finders: the reader's
// batching, the caption places, and the save, which copies the stored upload
// and replaces only the texts of the captions whose saved value differs from
// the text read from them. Nothing outside those texts changes: every element,
// attribute, comment, line end, mark and the encoding stay as uploaded, and
// an unchanged save gives back the upload itself.
//
// Stateless; any thread may call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/caption_places.h"
#include "formats/splice.h"
#include "formats/work_formats.h"
#include "formats/xml_captions.h"
#include "result.h"

namespace formats {

struct XmlDialect {
  XmlCaptionFinder find;
  // How a line break in a new text is written; nullptr: as the document's
  // own line end (CR LF when its first line ends so, else LF).
  const char* lineBreak;
};

// The reader's work: the batches of the counted captions, or why the
// document was refused.
Result<CaptionBatches> ReadXmlCaptions(XmlCaptionFinder find, std::string_view text);

// The places of the counted captions; empty for a refused document.
std::vector<CaptionPlace> XmlCaptionPlaces(XmlCaptionFinder find, std::string_view text);

// Every counted caption, or why the document was refused.
Result<std::vector<XmlCaption>> CollectXmlCaptions(XmlCaptionFinder find, std::string_view text);

// Appends a saved value as XML character data that reads back as the value:
// "&", "<" and ">" as "&amp;", "&lt;" and "&gt;", each line-break sign as
// `lineBreak`, and what XML cannot hold (control characters other than tab,
// bytes that are not UTF-8, U+FFFE, U+FFFF) as U+FFFD.
void AppendXmlText(std::string& out, std::string_view value, std::string_view lineBreak);

// The edits that give the i-th counted caption of the decoded `text` the
// i-th value, where they differ (captions beyond the values keep their text),
// sorted and not overlapping; an error for a refused document. A blank value
// (a caption the user emptied) empties the caption's runs or value, which the
// reader then does not count: the copy counts one caption fewer.
Result<std::vector<TextEdit>> XmlEdits(const XmlDialect& dialect, std::string_view text,
                                       const std::vector<std::string>& values);

// The corrected copy's bytes: the stored upload with the edits spliced in, in
// its own encoding (a character an EUC-KR upload cannot hold as a numeric
// character reference). The upload itself when nothing changed. A UTF-8
// upload's pages are given back as the copy grows, so that a large document is
// not held twice.
Result<std::string> MakeXmlCopy(const XmlDialect& dialect, std::string stored,
                                std::vector<std::string> values);

// {"result":"OK","filename":outputName} once the copy is written in the work
// folder; {"result":"ERR"} otherwise, with nothing written.
SaveReply SaveXmlCopy(const XmlDialect& dialect, const std::string& payload,
                      const std::string& uploadName, const std::string& outputName);

}  // namespace formats
