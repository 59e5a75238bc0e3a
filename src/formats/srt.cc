#include "formats/srt.h"

#include <cstring>

#include "formats/batching.h"
#include "formats/caption_markup.h"
#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/find_byte.h"
#include "formats/html_strip.h"
#include "formats/save_copy.h"
#include "host/huge_pages.h"
#include "settings.h"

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
    const char* lf = formats::FindByte(start, start + left, '\n');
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

void AppendIndexAndTime(std::string& out, std::string_view idx, std::string_view tline) {
  out.append(idx).append("\r\n").append(tline).append("\r\n");
}

// A cue whose caption the user did not change: its text lines as they stood,
// each ended by CR LF.
void AppendRawCue(std::string& out, std::string_view idx, std::string_view tline,
                  std::string_view raw) {
  AppendIndexAndTime(out, idx, tline);
  while (!raw.empty()) {
    size_t lf = raw.find('\n');
    std::string_view line = raw.substr(0, lf);
    // Only the CR of a line end goes; a last line without LF keeps its own.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out.append(line).append("\r\n");
    if (lf == std::string_view::npos) break;
    raw.remove_prefix(lf + 1);
  }
  out.append("\r\n");
}

// A cue that takes a new value: on one line, line breaks as "<br>", inside the
// formatting tags that wholly wrapped the old text.
void AppendValueCue(std::string& out, std::string_view idx, std::string_view tline,
                    std::string_view raw, std::string_view value) {
  AppendIndexAndTime(out, idx, tline);
  formats::Wrapping wrap = formats::FindWrapping(raw);
  // The wrapping's own line ends would split the cue's one line.
  std::string open = std::string(wrap.open), close = std::string(wrap.close);
  for (std::string* part : {&open, &close}) {
    std::erase_if(*part, [](char c) { return c == '\r' || c == '\n'; });
  }
  out.append(open);
  formats::AppendValueMarkup(out, value, /*escapeNbsp=*/false);
  out.append(close).append("\r\n\r\n");
}

// Text lines as they stood, joined by the line-break sign as the reader joins
// them.
std::string JoinLines(std::string_view raw) {
  std::string out;
  while (!raw.empty()) {
    size_t lf = raw.find('\n');
    std::string_view line = raw.substr(0, lf);
    // Only the CR of a line end goes; a last line without LF keeps its own.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out.append(line);
    if (lf == std::string_view::npos) break;
    out.append(formats::kLineBreakSign);
    raw.remove_prefix(lf + 1);
  }
  return out;
}

// The copy of one cue: its own text lines unless it takes a value that differs
// from the caption read from them.
void AppendCue(std::string& out, std::string_view idx, std::string_view tline, std::string_view raw,
               std::string_view text, const std::string* value) {
  if (value == nullptr || *value == text) {
    AppendRawCue(out, idx, tline, raw);
  } else {
    AppendValueCue(out, idx, tline, raw, *value);
  }
}

}  // namespace

Result<SrtParser> NewSRTParser(std::string_view text) {
  SrtParser doc;
  auto r = ForEachCue(text, [&](std::string_view idx, std::string_view tline, std::string_view raw,
                                std::string_view cueText) {
    doc.subs.push_back(
        SrtTags{std::string(idx), std::string(tline), std::string(cueText), std::string(raw)});
  });
  if (!r) return Fail(r.error());
  return doc;
}

std::string SrtParser::GetResult() const {
  size_t total = 0;
  for (const auto& cue : subs) {
    total += cue.Idx.size() + cue.Tline.size() + cue.Text.size() + cue.Raw.size() + 8;
  }
  std::string out;
  out.reserve(total + total / 16);
  std::string stripped;
  for (const auto& cue : subs) {
    // The text as read from Raw tells whether Text was changed since.
    stripped.clear();
    formats::StripTagsWithBreaksTo(JoinLines(cue.Raw), formats::kLineBreakSign, stripped);
    AppendCue(out, cue.Idx, cue.Tline, cue.Raw, stripped, &cue.Text);
  }
  return out;
}

int64_t SrtSUBProc(const std::string& text, const std::string& uploadName,
                   const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  // The captions with their CR LFs seldom outgrow the file that holds them.
  formats::Batcher batcher(text.size());
  auto r = ForEachCue(
      text, [&](std::string_view, std::string_view, std::string_view, std::string_view cueText) {
        if (!formats::IsBlankCaption(cueText)) batcher.Add(cueText);
      });
  if (!r) return 0;
  return formats::StartBatches(std::move(batcher), uploadName, setup, std::move(progress));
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
  hugePages::Reserve(out, text.size() + text.size() / 4);
  size_t next = 0;
  auto r = ForEachCue(text, [&](std::string_view idx, std::string_view tline, std::string_view raw,
                                std::string_view cueText) {
    const std::string* value = nullptr;
    if (next < values.size() && !formats::IsBlankCaption(cueText)) value = &values[next++];
    AppendCue(out, idx, tline, raw, cueText, value);
  });
  if (!r) return Fail(r.error());
  return ConveCharset::MoveForCopy(std::move(out), encoding);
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
