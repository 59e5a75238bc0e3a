#include "formats/srt.h"

#include <cstring>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/html_strip.h"
#include "host/file_util.h"
#include "settings.h"

namespace SrtParser {
namespace {

// Hands out lines without their line ends; stops at the first overlong line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (pos_ >= text_.size() || stopped_) return false;
    const char* start = text_.data() + pos_;
    size_t left = text_.size() - pos_;
    const void* lf = std::memchr(start, '\n', left);
    size_t len = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : left;
    // More than 65,536 bytes with the line end, or more than 65,535 without.
    if (len >= settings::kMaxLineBytes) {
      stopped_ = true;
      return false;
    }
    pos_ += lf ? len + 1 : len;
    if (lf && len > 0 && start[len - 1] == '\r') --len;
    line = std::string_view(start, len);
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool stopped_ = false;
};

// Text lines joined by the line-break sign; a "<br>" written in the file is a
// line break too, then markup is stripped.
std::string CueText(const std::vector<std::string_view>& lines) {
  std::string joined;
  size_t total = 0;
  for (auto l : lines) total += l.size() + formats::kLineBreakSign.size();
  joined.reserve(total);
  bool markup = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined.append(formats::kLineBreakSign);
    joined.append(lines[i]);
    markup = markup || lines[i].find('<') != std::string_view::npos;
  }
  if (!markup) return joined;
  return formats::StripTags(formats::ReplaceAll(joined, "<br>", formats::kLineBreakSign));
}

std::vector<std::string> CountedCaptions(const SrtParser& doc) {
  std::vector<std::string> captions;
  captions.reserve(doc.subs.size());
  for (const auto& cue : doc.subs) {
    if (!formats::IsBlankCaption(cue.Text)) captions.push_back(cue.Text);
  }
  return captions;
}

}  // namespace

Result<SrtParser> NewSRTParser(std::string_view text) {
  SrtParser doc;
  LineReader lines(text);
  std::string_view line;
  std::vector<std::string_view> textLines;
  for (;;) {
    // Extra blank lines between cues or at the end would otherwise be taken
    // for index lines and shift every following line into the wrong field.
    bool more;
    while ((more = lines.Next(line)) && line.empty()) {
    }
    if (!more) break;
    SrtTags cue;
    cue.Idx.assign(line);
    if (!lines.Next(line)) return Fail("time info read error");
    cue.Tline.assign(line);
    textLines.clear();
    while (lines.Next(line) && !line.empty()) textLines.push_back(line);
    cue.Text = CueText(textLines);
    doc.subs.push_back(std::move(cue));
  }
  if (doc.subs.empty()) return Fail("data is empty");
  return doc;
}

std::string SrtParser::GetResult() const {
  size_t total = 0;
  for (const auto& cue : subs) total += cue.Idx.size() + cue.Tline.size() + cue.Text.size() + 8;
  std::string out;
  out.reserve(total + total / 16);
  for (const auto& cue : subs) {
    out.append(cue.Idx).append("\r\n").append(cue.Tline).append("\r\n");
    size_t i = 0, pos;
    std::string_view t = cue.Text;
    while ((pos = t.find(formats::kLineBreakSign, i)) != std::string_view::npos) {
      out.append(t.substr(i, pos - i)).append("<br>");
      i = pos + formats::kLineBreakSign.size();
    }
    out.append(t.substr(i)).append("\r\n\r\n");
  }
  return out;
}

int64_t SrtSUBProc(const std::string& text, const std::string& uploadName, const std::string& passportKey,
                   ProgressCallback progress) {
  auto doc = NewSRTParser(text);
  if (!doc) return 0;
  return formats::BatchAndStart(CountedCaptions(*doc), uploadName, passportKey, std::move(progress));
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  formats::SaveReply reply{{"result", "ERR"}};
  auto values = formats::ParseSaveValues(payload);
  if (!values) return reply;
  auto stored = fileUtil::ReadFile(fileUtil::WorkFilepath(uploadName));
  if (!stored) return reply;
  // The same decoding as the reader, so the writer finds the same cues.
  auto text = ConveCharset::GetUTF8buffer(*stored);
  if (!text) return reply;
  auto doc = NewSRTParser(*text);
  if (!doc) return reply;
  size_t next = 0;
  for (auto& cue : doc->subs) {
    if (next >= values->size()) break;
    if (formats::IsBlankCaption(cue.Text)) continue;
    cue.Text = std::move((*values)[next++]);
  }
  std::string copy = ConveCharset::EncodeForCopy(doc->GetResult(), ConveCharset::DetectEncoding(*stored));
  if (!fileUtil::WriteFileAtomic(fileUtil::WorkFilepath(outputName), copy)) return reply;
  reply["result"] = "OK";
  reply["filename"] = outputName;
  return reply;
}

}  // namespace SrtParser
