// finalcutParser: the work type "fcp", a video editor's project exported as an
// XML document (root `fcpxml`), in which titles are connected to the asset
// clips of the project's main storyline and carry their text in a styled run.
//
// The reader and the writer find the same captions: for each asset clip of the
// spine, the texts of its title's styled runs in order, unless that text is
// blank; at most one caption per clip (of several titles on one clip, the
// last with a text; every title comes through the copy). An unchanged title keeps its runs; a
// changed one takes the value in its first run and its other runs are emptied. Titles
// anywhere else (on gaps, in other containers) are not read and not written.
// The corrected copy is written anew from the record, in UTF-8 without a
// declaration, on one line broken only by the line breaks inside captions.
//
// Stateless; any thread may call. SaveData prints the serialised record to
// standard output as a diagnostic.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/work_formats.h"
#include "formats/xml_record.h"
#include "result.h"

namespace finalcutParser {

// The record every Final Cut document is read into.
const xmlRecord::Schema& finalcutXMLObj();

// Joins the lines into one, each trimmed; a non-empty line whose last byte is
// not ">" gets the line-break sign appended first, so a caption written over
// several lines reads as its lines joined by the sign.
std::string RemoveXMLIndent(std::string_view text);

// Joins the lines of a serialised record into one, each trimmed. In the text of
// a styled run (never in its attributes) the line-break sign becomes a line
// feed and the escaped apostrophes and double quotes the characters
// themselves. Where a line feed would not read back as the same break (at the
// start of the text, after another break, before white space) the break is
// written as "&#xA;". White space at the end of a line is written as character
// references so that the trim keeps it.
std::string ReplaceXMLSpecialCharacter(std::string_view serialised);

// What ReplaceXMLSpecialCharacter makes of one line of a serialised record,
// appended to `out`.
void AppendCopyLine(std::string& out, std::string_view line);

// RemoveXMLIndent + reading into finalcutXMLObj, without holding the
// flattened text whole.
Result<xmlRecord::Document> ReadDocument(std::string_view text);

// The counted captions of a document, in order. A line end inside a caption
// becomes the line-break sign.
std::vector<std::string> Captions(const xmlRecord::Element& doc);

// Hands value i to the i-th counted caption, as long as there is a value i.
void PutCaptions(xmlRecord::Document& doc, const std::vector<std::string>& values);

}  // namespace finalcutParser
