#include "formats/xml_save.h"

#include <cstdio>
#include <optional>

#include "formats/conv.h"
#include "formats/save_copy.h"

namespace formats {

SaveReply SaveXmlCopy(const XmlDialect& dialect, const std::string& payload,
                      const std::string& uploadName, const std::string& outputName) {
  return SaveCopy(
      payload, uploadName, outputName,
      [&](std::string_view stored, std::vector<std::string> values) -> Result<std::string> {
        // Decoded as the reader decoded it, so both find the same captions.
        std::optional<std::string> text = ConveCharset::GetUTF8buffer(stored);
        if (!text) return Fail("empty file");
        Result<xmlRecord::Element> doc = dialect.read(*text);
        if (!doc) return Fail(doc.error());
        dialect.putCaptions(*doc, values);
        std::string serialised = xmlRecord::Write(*doc);
        if (dialect.printSerialised) {
          std::fwrite(serialised.data(), 1, serialised.size(), stdout);
          std::fputc('\n', stdout);
          std::fflush(stdout);
        }
        // UTF-8 that would be taken for EUC-KR when read back gets a mark.
        return ConveCharset::MoveForCopy(dialect.postPass(serialised),
                                         ConveCharset::Encoding::kUtf8);
      });
}

}  // namespace formats
