// finalcutParser: the work type "fcp", a video editor's project or library
// exported as an XML document (root `fcpxml`).
//
// The counted captions are the titles and captions with visible text,
// wherever the editor put them (in a storyline, connected to any clip or to
// another title, in compound clips and multicam angles under `resources`, in
// every pick of an audition, in events and projects outside a library), in
// the order they start. A `title` or `caption` element's text is the text of
// the styled runs (`text-style`) of its `text` children: the runs of one
// `text` joined as they stand, the non-empty texts joined by a line break;
// the white space that indents the runs is no text. Each line end inside a
// run is a line break.
//
// The corrected copy is the upload with only the texts of the changed
// captions replaced: a new text goes into the caption's first run, its other
// runs are emptied (their styles stay), "&", "<" and ">" are escaped and a
// line break is written as the document's own line end.
//
// Stateless; any thread may call.
#pragma once

#include <string_view>

#include "formats/work_formats.h"
#include "formats/xml_captions.h"
#include "formats/xml_save.h"
#include "result.h"

namespace finalcutParser {

// Hands the counted captions of a decoded document to `sink` in order; fails
// when the document is refused (xml_reader.h: not well-formed, entities,
// another encoding, a root other than `fcpxml`).
Result<void> FindCaptions(std::string_view text, const formats::XmlCaptionSink& sink);

// The dialect as the shared XML save uses it.
extern const formats::XmlDialect kDialect;

}  // namespace finalcutParser
