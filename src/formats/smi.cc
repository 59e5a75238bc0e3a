#include "formats/smi.h"

#include <algorithm>
#include <cstring>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/find_byte.h"
#include "formats/html_strip.h"
#include "formats/save_copy.h"

namespace SmiParser {
namespace {

using formats::FindByte;

constexpr size_t npos = std::string_view::npos;

// True when the marker starts at pos in either spelling (same length, both
// starting with "<"). The letter after "<" and the marker's last byte are
// checked first: most "<" in a body start other markup, and "</" also starts
// every closing tag.
inline bool IsAt(std::string_view text, size_t pos, std::string_view upper,
                 std::string_view lower) {
  const size_t n = upper.size();
  if (pos + n > text.size()) return false;
  const char* at = text.data() + pos;
  if (at[1] == upper[1] && at[n - 1] == upper[n - 1] && std::memcmp(at, upper.data(), n) == 0)
    return true;
  return at[1] == lower[1] && at[n - 1] == lower[n - 1] && std::memcmp(at, lower.data(), n) == 0;
}

// The earliest occurrence at or after `from` of a marker that begins with "<",
// in either spelling; one pass over the "<" of the text.
size_t FindEither(std::string_view text, size_t from, std::string_view upper,
                  std::string_view lower) {
  const char* base = text.data();
  while (from < text.size()) {
    const char* lt = formats::FindLtThen(base + from, base + text.size(), upper[1], lower[1]);
    if (!lt) return npos;
    size_t pos = static_cast<size_t>(lt - base);
    if (IsAt(text, pos, upper, lower)) return pos;
    from = pos + 1;
  }
  return npos;
}

// The first "<" followed by S, s, P or p: a sync or paragraph tag may start
// there; other markup is passed over. With `close`, also a "<" followed by "/".
inline const char* FindTagStart(const char* p, const char* end, bool close) {
  while ((p = formats::FindByte(p, end, '<')) != nullptr) {
    if (end - p >= 2) {
      char c = static_cast<char>(p[1] | 0x20);
      if (c == 's' || c == 'p' || (close && p[1] == '/')) return p;
    }
    ++p;
  }
  return nullptr;
}

// Buffers reused from block to block while cleaning captions.
struct Scratch {
  std::string stripped, flat;
};

// "<br>" → "↵", markup stripped, line ends removed; spaces and tabs stay.
// `mayHoldAmp` is false when the caption surely holds no "&".
std::string_view CleanCaption(std::string_view raw, Scratch& s, bool& mayHoldAmp) {
  std::string_view text = raw;
  const char* rawEnd = raw.data() + raw.size();
  const char* hit = formats::FindEitherByte(raw.data(), rawEnd, '<', '&');
  mayHoldAmp = hit != nullptr;
  if (hit && *hit == '&') hit = FindByte(hit + 1, rawEnd, '<');
  if (hit) {
    s.stripped.clear();
    formats::StripTagsWithBreaksTo(raw, formats::kLineBreakSign, s.stripped);
    text = s.stripped;
  }
  // Line ends usually stand only around the caption: trim those without a copy.
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const char* end = text.data() + text.size();
  if (!formats::FindEitherByte(text.data(), end, '\n', '\r')) return text;
  s.flat.resize(text.size());
  char* o = s.flat.data();
  for (char c : text) {
    *o = c;
    o += (c != '\r' && c != '\n');
  }
  s.flat.resize(static_cast<size_t>(o - s.flat.data()));
  return s.flat;
}

// Blocks that only clear the screen ("&nbsp") or hold nothing but spaces.
bool PassedOver(std::string_view text, bool mayHoldAmp = true) {
  const char* end = text.data() + text.size();
  if (mayHoldAmp) {
    for (const char* amp = text.data(); (amp = FindByte(amp, end, '&')) != nullptr; ++amp) {
      if (text.substr(static_cast<size_t>(amp - text.data()), 5) == "&nbsp") return true;
    }
  }
  // A first byte that starts no kind of space settles most captions.
  if (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.front());
    if (c > ' ' && c != 0xC2 && c != 0xE3) return false;
  }
  return formats::IsBlankCaption(text);
}

constexpr std::string_view kCloseUpper = "</BODY>", kCloseLower = "</body>";

// Where the body starts: just after the opening marker.
Result<size_t> BodyStart(std::string_view text) {
  size_t openAt = FindEither(text, 0, "<BODY>", "<body>");
  if (openAt == npos) return Fail("<body> not found");
  return openAt + 6;
}

// Walks the sync blocks of a body, calling fn(sync, ptag, text, passedOver)
// for each; the views are valid only during the call. With `toClose`, `rest`
// runs past the body, which ends at the first closing marker; the walk finds
// that marker on its way, so the body is read once. Returns where the body
// ends in `rest`, or the parsing error after the blocks before it were
// visited: callers that must refuse the whole document discard what they
// collected. A missing closing marker is reported before any fault of the
// blocks.
template <typename Fn>
Result<size_t> ForEachBlock(std::string_view rest, bool toClose, Fn&& fn) {
  const char* base = rest.data();
  std::string_view b = rest;  // the body, as far as its end is known
  bool watch = toClose;       // the closing marker is still to be found
  auto closesAt = [&](size_t pos) {
    if (!IsAt(b, pos, kCloseUpper, kCloseLower)) return false;
    watch = false;
    b = b.substr(0, pos);
    return true;
  };
  // A tag whose ">" is that of a closing marker ran into it: the body ends
  // inside the tag.
  auto endsInClose = [&](size_t tagStart, size_t tagEnd) {
    return watch && tagEnd >= tagStart + 8 && closesAt(tagEnd - 7);
  };
  auto fail = [&](const char* error) -> Result<size_t> {
    if (watch) return Fail("</body> not found");  // no ">" left, so no marker either
    return Fail(error);
  };
  // The next sync tag at or after `from`, or npos.
  auto seekSync = [&](size_t from) {
    while (from < b.size()) {
      const char* lt = watch ? formats::FindLtThen(base + from, base + b.size(), 'S', 's', '/')
                             : formats::FindLtThen(base + from, base + b.size(), 'S', 's');
      if (!lt) break;
      size_t pos = static_cast<size_t>(lt - base);
      if (IsAt(b, pos, "<SYNC", "<sync")) return pos;
      if (watch && closesAt(pos)) break;
      from = pos + 1;
    }
    return npos;
  };
  Scratch scratch;
  size_t at = seekSync(0);
  while (at != npos) {
    const char* gt = FindByte(base + at, base + b.size(), '>');
    if (!gt) return fail("Bad Syntex sync closer error");
    size_t syncEnd = static_cast<size_t>(gt - base) + 1;
    if (endsInClose(at, syncEnd)) return Fail("Bad Syntex sync closer error");
    std::string_view syncTag = b.substr(at, syncEnd - at), pTag;
    // One pass over the "<" that follow: the block's paragraph tag, if any,
    // and the next sync tag.
    size_t next = npos, p = npos;
    for (size_t from = syncEnd; from < b.size();) {
      const char* end = base + b.size();
      const char* lt = p == npos ? FindTagStart(base + from, end, watch)
                       : watch   ? formats::FindLtThen(base + from, end, 'S', 's', '/')
                                 : formats::FindLtThen(base + from, end, 'S', 's');
      if (!lt) break;
      size_t pos = static_cast<size_t>(lt - base);
      if (IsAt(b, pos, "<SYNC", "<sync")) {
        next = pos;
        break;
      }
      if (watch && closesAt(pos)) break;
      if (p == npos && IsAt(b, pos, "<P", "<p")) p = pos;
      from = pos + 1;
    }
    size_t textStart = syncEnd;
    // A block without its own paragraph tag keeps its text; taking the next
    // block's tag would swallow that block.
    if (p != npos) {
      const char* pgt = FindByte(base + p, base + b.size(), '>');
      if (!pgt) return fail("Bad Syntex p tag close error");
      size_t pEnd = static_cast<size_t>(pgt - base) + 1;
      if (endsInClose(p, pEnd)) return Fail("Bad Syntex p tag close error");
      pTag = b.substr(p, pEnd - p);
      textStart = pEnd;
      if (next != npos && next < textStart) next = seekSync(textStart);
    }
    if (watch && next == npos) return Fail("</body> not found");
    size_t textEnd = next == npos ? b.size() : next;
    bool mayHoldAmp;
    std::string_view caption =
        CleanCaption(b.substr(textStart, textEnd - textStart), scratch, mayHoldAmp);
    fn(syncTag, pTag, caption, PassedOver(caption, mayHoldAmp));
    at = next;
  }
  if (watch) return Fail("</body> not found");
  return b.size();
}

void AppendBlock(std::string& out, std::string_view sync, std::string_view ptag,
                 std::string_view text) {
  // Room for the longest outcome (each three-byte sign becomes the four bytes
  // of "<br>"), written in place and cut to its length: one size change per
  // block instead of one per piece.
  static_assert(formats::kLineBreakSign.size() == 3);
  const size_t start = out.size();
  out.resize(start + sync.size() + ptag.size() + text.size() + text.size() / 3 + 2);
  char* o = out.data() + start;
  auto put = [&o](const char* from, size_t n) {
    if (n == 0) return;  // an empty view may point nowhere
    std::memcpy(o, from, n);
    o += n;
  };
  put(sync.data(), sync.size());
  put(ptag.data(), ptag.size());
  // The sign's lead byte never starts a Hangul syllable, so the search for it
  // passes over Korean text without stopping.
  const char lead = formats::kLineBreakSign[0];
  const char* p = text.data();
  const char* end = p + text.size();
  for (const char* at; (at = FindByte(p, end, lead)) != nullptr;) {
    if (end - at >= 3 && std::memcmp(at, formats::kLineBreakSign.data(), 3) == 0) {
      put(p, static_cast<size_t>(at - p));
      put("<br>", 4);
      p = at + 3;
    } else {
      put(p, static_cast<size_t>(at + 1 - p));
      p = at + 1;
    }
  }
  put(p, static_cast<size_t>(end - p));
  put("\r\n", 2);
  out.resize(static_cast<size_t>(o - out.data()));
}

}  // namespace

bool IsPassedOver(const SmiSync& block) { return PassedOver(block.Text); }

Result<SmiParser> NewSMIParser(std::string_view text) {
  auto start = BodyStart(text);
  if (!start) return Fail(start.error());
  SmiParser doc;
  std::string_view rest = text.substr(*start);
  auto end = ForEachBlock(
      rest, true,
      [&](std::string_view sync, std::string_view ptag, std::string_view caption, bool) {
        doc.subs.push_back(SmiSync{std::string(sync), std::string(ptag), std::string(caption)});
      });
  if (!end) return Fail(end.error());
  doc.header.assign(text.substr(0, *start));
  doc.body.assign(rest.substr(0, *end));
  doc.footer.assign(rest.substr(*end));
  return doc;
}

Result<void> SmiParser::ParsingBody() {
  subs.clear();
  auto r = ForEachBlock(
      body, false, [&](std::string_view sync, std::string_view ptag, std::string_view text, bool) {
        subs.push_back(SmiSync{std::string(sync), std::string(ptag), std::string(text)});
      });
  if (!r) return Fail(r.error());
  return {};
}

std::string SmiParser::getResult() const {
  size_t total = header.size() + footer.size();
  for (const auto& s : subs) total += s.Sync.size() + s.PTag.size() + s.Text.size() + 2;
  std::string out;
  out.reserve(total + total / 16);
  out.append(header);
  for (const auto& s : subs) AppendBlock(out, s.Sync, s.PTag, s.Text);
  out.append(footer);
  return out;
}

int64_t SmiSUBProc(const std::string& text, const std::string& uploadName,
                   const std::string& passportKey, ProgressCallback progress) {
  auto start = BodyStart(text);
  if (!start) return 0;
  formats::Batcher batcher;
  auto r = ForEachBlock(
      std::string_view(text).substr(*start), true,
      [&](std::string_view, std::string_view, std::string_view caption, bool passedOver) {
        if (!passedOver) batcher.Add(caption);
      });
  if (!r) return 0;
  return formats::StartBatches(std::move(batcher), uploadName, passportKey, std::move(progress));
}

Result<std::string> CorrectedCopy(std::string_view stored, std::vector<std::string> values) {
  if (stored.size() < 2) return Fail("empty file");
  // The same decoding as the reader, so the writer finds the same blocks.
  const ConveCharset::Encoding encoding = ConveCharset::DetectEncoding(stored);
  // UTF-8 is read where it lies; other encodings are decoded into a copy.
  std::string decoded;
  std::string_view text = stored;
  if (encoding != ConveCharset::Encoding::kUtf8 && encoding != ConveCharset::Encoding::kUtf8Bom) {
    decoded = ConveCharset::DecodeAs(stored, encoding);
    text = decoded;
  }
  auto start = BodyStart(text);
  if (!start) return Fail(start.error());
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  out.append(text.substr(0, *start));
  std::string_view rest = text.substr(*start);
  size_t next = 0;
  auto r = ForEachBlock(
      rest, true,
      [&](std::string_view sync, std::string_view ptag, std::string_view caption, bool passedOver) {
        if (next < values.size() && !passedOver) {
          AppendBlock(out, sync, ptag, values[next++]);
        } else {
          AppendBlock(out, sync, ptag, caption);
        }
      });
  if (!r) return Fail(r.error());
  out.append(rest.substr(*r));
  return ConveCharset::MoveForCopy(std::move(out), encoding);
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  return formats::SaveCopy(payload, uploadName, outputName, CorrectedCopy);
}

}  // namespace SmiParser
