#include "formats/srt.h"

#include <cstring>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/find_byte.h"
#include "formats/html_strip.h"
#include "formats/save_copy.h"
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
    const char* lf = formats::FindByte(start, start + left, '\n');
    size_t len = lf ? static_cast<size_t>(lf - start) : left;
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

// Walks the cues of a text, calling fn(idx, tline, text) for each. The views
// are valid only during the call (text may live in a scratch buffer). Returns
// the reading error, if any, after the cues before it were visited: callers
// that must refuse the whole document discard what they collected.
template <typename Fn>
Result<void> ForEachCue(std::string_view text, Fn&& fn) {
  LineReader lines(text);
  std::string_view line;
  std::string joined, stripped;  // reused from cue to cue
  size_t cues = 0;
  // The next "<" at or after a line's start, kept across lines: most lines
  // hold none, and one search then covers many lines.
  size_t nextLt = 0;
  auto hasMarkup = [&](std::string_view l) {
    size_t start = static_cast<size_t>(l.data() - text.data());
    if (nextLt != std::string_view::npos && nextLt < start) nextLt = text.find('<', start);
    return nextLt != std::string_view::npos && nextLt < start + l.size();
  };
  for (;;) {
    // Extra blank lines between cues or at the end would otherwise be taken
    // for index lines and shift every following line into the wrong field.
    bool more;
    while ((more = lines.Next(line)) && line.empty()) {
    }
    if (!more) break;
    std::string_view idx = line;
    if (!lines.Next(line)) return Fail("time info read error");
    std::string_view tline = line;
    // Text lines joined by the line-break sign; a "<br>" written in the file
    // is a line break too, then markup is stripped.
    std::string_view cueText;
    bool markup = false;
    if (lines.Next(line) && !line.empty()) {
      cueText = line;
      markup = hasMarkup(line);
      bool joinedUsed = false;
      while (lines.Next(line) && !line.empty()) {
        if (!joinedUsed) {
          joined.assign(cueText);
          joinedUsed = true;
        }
        joined.append(formats::kLineBreakSign).append(line);
        markup = markup || hasMarkup(line);
      }
      if (joinedUsed) cueText = joined;
    }
    if (markup) {
      stripped.clear();
      formats::StripTagsWithBreaksTo(cueText, formats::kLineBreakSign, stripped);
      cueText = stripped;
    }
    fn(idx, tline, cueText);
    ++cues;
  }
  if (cues == 0) return Fail("data is empty");
  return {};
}

void AppendText(std::string& out, std::string_view text) {
  size_t i = 0, pos;
  while ((pos = text.find(formats::kLineBreakSign, i)) != std::string_view::npos) {
    out.append(text.substr(i, pos - i)).append("<br>");
    i = pos + formats::kLineBreakSign.size();
  }
  out.append(text.substr(i));
}

void AppendCue(std::string& out, std::string_view idx, std::string_view tline,
               std::string_view text) {
  out.append(idx).append("\r\n").append(tline).append("\r\n");
  AppendText(out, text);
  out.append("\r\n\r\n");
}

}  // namespace

Result<SrtParser> NewSRTParser(std::string_view text) {
  SrtParser doc;
  auto r =
      ForEachCue(text, [&](std::string_view idx, std::string_view tline, std::string_view cueText) {
        doc.subs.push_back(SrtTags{std::string(idx), std::string(tline), std::string(cueText)});
      });
  if (!r) return Fail(r.error());
  return doc;
}

std::string SrtParser::GetResult() const {
  size_t total = 0;
  for (const auto& cue : subs) total += cue.Idx.size() + cue.Tline.size() + cue.Text.size() + 8;
  std::string out;
  out.reserve(total + total / 16);
  for (const auto& cue : subs) AppendCue(out, cue.Idx, cue.Tline, cue.Text);
  return out;
}

int64_t SrtSUBProc(const std::string& text, const std::string& uploadName,
                   const std::string& passportKey, ProgressCallback progress) {
  formats::Batcher batcher;
  auto r = ForEachCue(text, [&](std::string_view, std::string_view, std::string_view cueText) {
    if (!formats::IsBlankCaption(cueText)) batcher.Add(cueText);
  });
  if (!r) return 0;
  return formats::StartBatches(std::move(batcher), uploadName, passportKey, std::move(progress));
}

Result<std::string> CorrectedCopy(std::string_view stored, std::vector<std::string> values) {
  if (stored.size() < 2) return Fail("empty file");
  // The same decoding as the reader, so the writer finds the same cues.
  const ConveCharset::Encoding encoding = ConveCharset::DetectEncoding(stored);
  // UTF-8 is read where it lies; other encodings are decoded into a copy.
  std::string decoded;
  std::string_view text = stored;
  if (encoding != ConveCharset::Encoding::kUtf8 && encoding != ConveCharset::Encoding::kUtf8Bom) {
    decoded = ConveCharset::DecodeAs(stored, encoding);
    text = decoded;
  }
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t next = 0;
  auto r =
      ForEachCue(text, [&](std::string_view idx, std::string_view tline, std::string_view cueText) {
        if (next < values.size() && !formats::IsBlankCaption(cueText)) {
          AppendCue(out, idx, tline, values[next++]);
        } else {
          AppendCue(out, idx, tline, cueText);
        }
      });
  if (!r) return Fail(r.error());
  return ConveCharset::MoveForCopy(std::move(out), encoding);
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  return formats::SaveCopy(payload, uploadName, outputName, CorrectedCopy);
}

}  // namespace SrtParser
