#include "formats/srt.h"

#include <cstring>

#include "formats/batching.h"
#include "formats/caption_markup.h"
#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/html_strip.h"
#include "formats/save_copy.h"
#include "formats/splice.h"
#include "settings.h"
#include "text/find_byte.h"

namespace SrtParser {
namespace {

// Hands out lines without their line ends. A line longer than the limit ends
// the reading with an error: a shortened copy must never pass for a whole one.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (pos_ >= text_.size() || overlong_) return false;
    const char* start = text_.data() + pos_;
    size_t left = text_.size() - pos_;
    const char* lf = text::FindByte(start, start + left, '\n');
    size_t len = lf ? static_cast<size_t>(lf - start) : left;
    // More than 65,536 bytes with the line end, or more than 65,535 without.
    if (len >= settings::kMaxLineBytes) {
      overlong_ = true;
      return false;
    }
    pos_ += lf ? len + 1 : len;
    if (lf && len > 0 && start[len - 1] == '\r') --len;
    line = std::string_view(start, len);
    return true;
  }

  bool overlong() const { return overlong_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  bool overlong_ = false;
};

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// A line of spaces and tabs only separates cues like an empty one; so does a
// byte-order mark alone on the first line.
bool IsBlankLine(std::string_view line, bool first) {
  if (first && line.substr(0, kMark.size()) == kMark) line.remove_prefix(kMark.size());
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

// Walks the cues of a text, calling fn(idx, tline, raw, text) for each: raw is
// the cue's text lines as they stood in the file (with their line ends, empty
// when the cue has none), text the caption read from them. The views are valid
// only during the call (text may live in a scratch buffer). Returns the reading
// error, if any, after the cues before it were visited: callers that must
// refuse the whole document discard what they collected.
template <typename Fn>
Result<void> ForEachCue(std::string_view text, Fn&& fn) {
  LineReader lines(text);
  std::string_view line;
  std::string joined, stripped, breaks;  // reused from cue to cue
  size_t cues = 0;
  bool first = true;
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
    while ((more = lines.Next(line)) && IsBlankLine(line, first)) first = false;
    first = false;
    if (!more) break;
    std::string_view idx = line;
    if (!lines.Next(line)) {
      if (lines.overlong()) break;
      return Fail("time info read error");
    }
    std::string_view tline = line;
    // Text lines joined by the line-break sign; a line-break tag written in
    // the file is a line break too, then markup is stripped.
    std::string_view cueText, raw;
    bool markup = false;
    if (lines.Next(line) && !IsBlankLine(line, false)) {
      cueText = raw = line;
      markup = hasMarkup(line);
      bool joinedUsed = false;
      while (lines.Next(line) && !IsBlankLine(line, false)) {
        if (!joinedUsed) {
          joined.assign(cueText);
          joinedUsed = true;
        }
        joined.append(formats::kLineBreakSign).append(line);
        markup = markup || hasMarkup(line);
        raw = std::string_view(raw.data(),
                               static_cast<size_t>(line.data() + line.size() - raw.data()));
      }
      if (joinedUsed) cueText = joined;
    }
    if (lines.overlong()) break;
    // The usual cue is cleaned on the stack.
    char buf[512];
    if (markup) {
      cueText =
          formats::StripCaptionMarkup(cueText, formats::kLineBreakSign, buf, stripped, breaks);
    }
    fn(idx, tline, raw, cueText);
    ++cues;
  }
  if (lines.overlong()) return Fail("line too long");
  if (cues == 0) return Fail("data is empty");
  return {};
}

// Where the line after the time line `tline` (a view into `text`) starts.
size_t textStart(std::string_view text, std::string_view tline) {
  size_t at = static_cast<size_t>(tline.data() - text.data()) + tline.size();
  if (at < text.size() && text[at] == '\r') ++at;
  if (at < text.size() && text[at] == '\n') ++at;
  return at;
}

// True for text that would make a blank line, which ends a cue.
bool isBlankText(std::string_view s) { return IsBlankLine(s, false); }

// The edit that puts `value` in place of a cue's text lines `raw` (a view into
// `text`), its new text appended to `out`: inside the formatting tags that wholly wrapped them,
// each line break on a line of its own with the file's line end, markup that would be read as
// markup escaped. A break that would leave a blank line, which would end the cue, is written "<br>"
// instead, which reads as the same break.
formats::PackedEdit appendValueEdit(std::string& out, std::string_view text, std::string_view raw,
                                    std::string_view lineEnd, std::string_view value) {
  const formats::Wrapping wrap = formats::FindWrapping(raw);
  const size_t begin = static_cast<size_t>(raw.data() - text.data()) + wrap.open.size();
  const size_t end = static_cast<size_t>(raw.data() - text.data()) + raw.size() - wrap.close.size();
  // The part of the line already written in front of the edit.
  const size_t lineStart = text.substr(0, begin).rfind('\n');
  const std::string_view before =
      text.substr(lineStart == std::string_view::npos ? 0 : lineStart + 1,
                  begin - (lineStart == std::string_view::npos ? 0 : lineStart + 1));
  bool lineBlank = isBlankText(before);
  size_t lineFrom = out.size();  // where the current line starts in `out`
  const std::string_view sign = formats::kLineBreakSign;
  for (bool first = true;; first = false) {
    const size_t at = value.find(sign);
    const std::string_view segment = value.substr(0, at);
    if (!first) {
      if (!lineBlank && !isBlankText(segment)) {
        out.append(lineEnd);
        lineFrom = out.size();
      } else {
        out.append("<br>");
      }
    }
    formats::AppendValueMarkup(out, segment, /*escapeNbsp=*/false);
    lineBlank = lineBlank && isBlankText(std::string_view(out).substr(lineFrom));
    if (at == std::string_view::npos) break;
    value.remove_prefix(at + sign.size());
  }
  return formats::PackedEdit{begin, end, out.size()};
}

}  // namespace

Result<SrtParser> NewSRTParser(std::string_view text) {
  SrtParser doc;
  auto r = ForEachCue(text, [&](std::string_view idx, std::string_view tline, std::string_view raw,
                                std::string_view cueText) {
    const size_t at =
        raw.data() ? static_cast<size_t>(raw.data() - text.data()) : textStart(text, tline);
    doc.subs.push_back(
        SrtTags{std::string(idx), std::string(tline), std::string(cueText), at, at + raw.size()});
  });
  if (!r) return Fail(r.error());
  return doc;
}

Result<formats::CaptionBatches> ReadBatches(std::string_view text) {
  // The captions with their CR LFs seldom outgrow the file that holds them.
  formats::Batcher batcher(text.size());
  auto r = ForEachCue(
      text, [&](std::string_view, std::string_view, std::string_view, std::string_view cueText) {
        if (!formats::IsBlankCaption(cueText)) batcher.Add(cueText);
      });
  if (!r) return Fail(r.error());
  return std::move(batcher).Finish();
}

Result<std::string> CorrectedCopy(std::string stored, std::vector<std::string> values) {
  if (stored.size() < 2) return Fail("empty file");
  // The same decoding as the reader, so the writer finds the same cues; UTF-8
  // is read where it lies.
  std::string decoded;
  ConveCharset::Encoding encoding;
  const std::string_view text = *ConveCharset::DecodedText(stored, decoded, &encoding);
  // The new texts one after another, in one buffer: a save that changes every
  // caption makes no allocation per caption.
  std::vector<formats::PackedEdit> edits;
  edits.reserve(values.size());
  std::string texts = formats::PackedTextsFor(values);
  size_t next = 0;
  auto r = ForEachCue(text, [&](std::string_view, std::string_view tline, std::string_view raw,
                                std::string_view cueText) {
    if (next >= values.size() || formats::IsBlankCaption(cueText)) return;
    const std::string& value = values[next++];
    if (value == cueText) return;
    // The cue's own line end: the one that ends its time line.
    const size_t tlineEnd = static_cast<size_t>(tline.data() - text.data()) + tline.size();
    const std::string_view lineEnd = text.substr(tlineEnd, 1) == "\r" ? "\r\n" : "\n";
    edits.push_back(appendValueEdit(texts, text, raw, lineEnd, value));
  });
  if (!r) return Fail(r.error());
  // SubRip has no escape for a character the encoding lacks.
  return formats::SpliceCopy(std::move(stored), formats::Decoded{encoding, std::move(decoded)},
                             edits, texts, formats::Unencodable::kWholeCopyUtf8);
}

std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text) {
  std::vector<formats::CaptionPlace> places;
  int64_t ordinal = 0;
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  auto r = ForEachCue(text, [&](std::string_view idx, std::string_view tline, std::string_view,
                                std::string_view cueText) {
    ++ordinal;
    if (formats::IsBlankCaption(cueText)) return;
    formats::CaptionPlace place;
    place.number = ordinal;
    std::string_view digits = trim(idx);
    if (digits.substr(0, 3) == "\xEF\xBB\xBF") digits.remove_prefix(3);
    if (!digits.empty() && digits.size() <= 18 &&
        digits.find_first_not_of("0123456789") == std::string_view::npos) {
      place.number = 0;
      for (char c : digits) place.number = place.number * 10 + (c - '0');
    }
    size_t arrow = tline.find("-->");
    if (arrow != std::string_view::npos) {
      place.start = std::string(trim(tline.substr(0, arrow)));
      std::string_view end = trim(tline.substr(arrow + 3));
      // Cue settings may follow the end time.
      place.end = std::string(end.substr(0, end.find_first_of(" \t")));
    }
    places.push_back(std::move(place));
  });
  if (!r) return {};
  return places;
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  return formats::SaveCopy(payload, uploadName, outputName, CorrectedCopy);
}

}  // namespace SrtParser
