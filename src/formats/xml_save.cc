#include "formats/xml_save.h"

#include <cstdio>

#include "formats/batching.h"
#include "formats/conv.h"
#include "host/file_util.h"

namespace formats {

SaveReply SaveXmlCopy(const XmlDialect& dialect, const std::string& payload,
                      const std::string& uploadName, const std::string& outputName) {
  SaveReply reply{{"result", "ERR"}};
  if (!fileUtil::IsPlainFileName(uploadName) || !fileUtil::IsPlainFileName(outputName)) {
    return reply;
  }
  Result<std::vector<std::string>> values = ParseSaveValues(payload);
  if (!values) return reply;
  // Decoded as the reader decoded it, so both find the same captions.
  Result<std::string> text = ConveCharset::GetUTF8bufferFile(fileUtil::WorkFilepath(uploadName));
  if (!text) return reply;
  Result<xmlRecord::Element> doc = dialect.read(*text);
  if (!doc) return reply;
  dialect.putCaptions(*doc, *values);
  std::string serialised = xmlRecord::Write(*doc);
  if (dialect.printSerialised) {
    std::fwrite(serialised.data(), 1, serialised.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  // A line the post-pass would cut off would leave broken XML behind.
  if (!xmlRecord::FitsLineLimit(serialised)) return reply;
  if (!fileUtil::WriteFileAtomic(fileUtil::WorkFilepath(outputName),
                                 dialect.postPass(serialised))) {
    return reply;
  }
  reply["result"] = "OK";
  reply["filename"] = outputName;
  return reply;
}

}  // namespace formats
