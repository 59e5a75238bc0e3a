// The save path both XML dialects share: re-read the stored upload with the
// reader's decoding, hand the saved values to the counted captions, write the
// record anew and run the dialect's post-pass over it.
//
// Stateless; any thread may call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/work_formats.h"
#include "formats/xml_record.h"
#include "result.h"

namespace formats {

struct XmlDialect {
  // RemoveXMLIndent + reading into the dialect's record.
  std::function<Result<xmlRecord::Element>(std::string_view)> read;
  // Hands value i to the i-th counted caption.
  std::function<void(xmlRecord::Element&, const std::vector<std::string>&)> putCaptions;
  // The dialect's ReplaceXMLSpecialCharacter.
  std::function<std::string(std::string_view)> postPass;
  // Final Cut prints every serialised document on standard output.
  bool printSerialised = false;
};

// {"result":"OK","filename":outputName} once the copy is written in the work
// folder; {"result":"ERR"} otherwise, with nothing written.
SaveReply SaveXmlCopy(const XmlDialect& dialect, const std::string& payload,
                      const std::string& uploadName, const std::string& outputName);

}  // namespace formats
