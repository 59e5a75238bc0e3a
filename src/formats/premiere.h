// premiereParser: the work type "app", a video editor's sequence exported as an
// XML interchange document (root `xmeml`), in which titles are generator items
// whose text sits in the value of an effect parameter.
//
// The counted captions are the text parameters with a visible value: every
// `parameter` of an `effect` of a `generatoritem` standing in a `track` of a
// `video` (of every sequence, nested ones included, under a `project`, `bin`
// or `children` as well as directly under the root), whose `parameterid` is
// "str" or "str" followed by digits ("str1", "str2" …); its localised `name`
// plays no part. The text is the value's character data; each line end in it
// ("&#13;", the form the editor writes, or any other) is a line break.
//
// The corrected copy is the upload with only the values of the changed
// captions replaced: "&", "<" and ">" escaped, a line break written "&#13;".
//
// Stateless; any thread may call.
#pragma once

#include <string_view>

#include "formats/work_formats.h"
#include "formats/xml_captions.h"
#include "formats/xml_save.h"
#include "result.h"

namespace premiereParser {

// Hands the counted captions of a decoded document to `sink` in order; fails
// when the document is refused (xml_reader.h: not well-formed, entities,
// another encoding, a root other than `xmeml`).
Result<void> FindCaptions(std::string_view text, const formats::XmlCaptionSink& sink);

// The dialect as the shared XML save uses it.
extern const formats::XmlDialect kDialect;

// True for "str", "str1", "str2" …
bool IsTextParameterId(std::string_view id);

}  // namespace premiereParser
