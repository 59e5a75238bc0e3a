// The save path both XML dialects share: re-read the stored upload with the
// reader's decoding, hand the saved values to the counted captions, write the
// record anew and run the dialect's post-pass over it.
//
// Stateless; any thread may call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/work_formats.h"
#include "formats/xml_record.h"
#include "result.h"

namespace formats {

struct XmlDialect {
  // RemoveXMLIndent + reading into the dialect's record.
  Result<xmlRecord::Document> (*read)(std::string_view text);
  // Hands value i to the i-th counted caption.
  void (*putCaptions)(xmlRecord::Document& doc, const std::vector<std::string>& values);
  // The dialect's ReplaceXMLSpecialCharacter for one serialised line.
  void (*copyLine)(std::string& out, std::string_view line);
  // Final Cut prints every serialised document on standard output.
  bool printSerialised = false;
};

// The corrected copy's bytes: the stored upload decoded as the reader decoded
// it, read into the record, the values handed out, the record serialised and
// post-passed line by line. The stored bytes are let go once the record holds
// what it needs, and the serialised document is never held whole.
Result<std::string> MakeXmlCopy(const XmlDialect& dialect, std::string stored,
                                std::vector<std::string> values);

// {"result":"OK","filename":outputName} once the copy is written in the work
// folder; {"result":"ERR"} otherwise, with nothing written.
SaveReply SaveXmlCopy(const XmlDialect& dialect, const std::string& payload,
                      const std::string& uploadName, const std::string& outputName);

}  // namespace formats
