#include "formats/xml_save.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "formats/conv.h"
#include "formats/save_copy.h"
#include "host/huge_pages.h"

namespace formats {

namespace {

// The Final Cut diagnostic, written in pieces rather than held whole.
class StdoutLines {
 public:
  ~StdoutLines() { Flush(); }
  void Line(std::string_view line) {
    buffer_.append(line);
    buffer_.push_back('\n');
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    buffer_.clear();
    std::fflush(stdout);
  }

 private:
  static constexpr size_t kFlushAt = size_t{1} << 16;
  std::string buffer_;
};

}  // namespace

Result<std::string> MakeXmlCopy(const XmlDialect& dialect, std::string stored,
                                std::vector<std::string> values) {
  // Decoded as the reader decoded it, so both find the same captions; UTF-8
  // is read where it lies.
  if (!ConveCharset::DecodeInPlace(stored)) return Fail("empty file");
  Result<xmlRecord::Document> doc = dialect.read(stored);
  // The record holds its own copies of what it keeps.
  std::string().swap(stored);
  if (!doc) return Fail(doc.error());
  dialect.putCaptions(*doc, values);
  std::vector<std::string>().swap(values);

  std::string copy;
  size_t estimate = xmlRecord::EstimateJoinedSize(doc->root());
  hugePages::Reserve(copy, estimate + estimate / 8);
  std::optional<StdoutLines> print;
  if (dialect.printSerialised) print.emplace();
  xmlRecord::WriteLines(doc->root(), [&](std::string_view line) {
    if (print) print->Line(line);
    dialect.copyLine(copy, line);
    return true;
  });
  // UTF-8 that would be taken for EUC-KR when read back gets a mark.
  return ConveCharset::MoveForCopy(std::move(copy), ConveCharset::Encoding::kUtf8);
}

SaveReply SaveXmlCopy(const XmlDialect& dialect, const std::string& payload,
                      const std::string& uploadName, const std::string& outputName) {
  return SaveCopy(payload, uploadName, outputName,
                  [&](std::string stored, std::vector<std::string> values) {
                    return MakeXmlCopy(dialect, std::move(stored), std::move(values));
                  });
}

}  // namespace formats
