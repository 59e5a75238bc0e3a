// premiereParser: the work type "app", a video editor's sequence exported as an
// XML interchange document (root `xmeml`), in which titles are generator items
// whose text sits in the value of an effect parameter.
//
// The reader and the writer find the same captions: for each video track of the
// sequence, each generator item, each parameter of its effect whose parameterid
// is "str" and whose name is "Text" — unless that text is blank. The corrected
// copy is written anew from the record, on one line, in UTF-8 without a
// declaration.
//
// Stateless; any thread may call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/work_formats.h"
#include "formats/xml_record.h"
#include "result.h"

namespace premiereParser {

// The record every Premiere document is read into.
const xmlRecord::Schema& premiereXML();

// Joins the lines into one, each trimmed; on a line holding "<value>", every
// "&#13;" (a line break inside a title) becomes the line-break sign first, so
// it is not decoded to a carriage return.
std::string RemoveXMLIndent(std::string_view text);

// Joins the lines of a serialised record into one, each trimmed; on a line
// holding "<value>" the line-break sign is written as "&#13;" and the escaped
// apostrophes and double quotes as the characters themselves. White space at
// the end of a line is written as character references so that the trim
// keeps it.
std::string ReplaceXMLSpecialCharacter(std::string_view serialised);

// What ReplaceXMLSpecialCharacter makes of one line of a serialised record,
// appended to `out`.
void AppendCopyLine(std::string& out, std::string_view line);

// RemoveXMLIndent + reading into premiereXML, without holding the flattened
// text whole.
Result<xmlRecord::Document> ReadDocument(std::string_view text);

// The counted captions of a document, in order. A line end inside a caption
// becomes the line-break sign.
std::vector<std::string> Captions(const xmlRecord::Element& doc);

// Hands value i to the i-th counted caption, as long as there is a value i.
void PutCaptions(xmlRecord::Document& doc, const std::vector<std::string>& values);

}  // namespace premiereParser
