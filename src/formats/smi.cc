#include "formats/smi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "formats/batching.h"
#include "formats/caption_markup.h"
#include "formats/caption_places.h"
#include "formats/conv.h"
#include "formats/html_strip.h"
#include "formats/save_copy.h"
#include "formats/splice.h"
#include "text/find_byte.h"
#include "text/markup_chars.h"

namespace SmiParser {
namespace {

using text::FindByte;
using text::IsTagSpace;

constexpr size_t npos = std::string_view::npos;

// True when the marker starts at pos in either spelling (same length, both
// starting with "<").
inline bool IsAt(std::string_view text, size_t pos, std::string_view upper,
                 std::string_view lower) {
  const size_t n = upper.size();
  if (pos + n > text.size()) return false;
  const char* at = text.data() + pos;
  return std::memcmp(at, upper.data(), n) == 0 || std::memcmp(at, lower.data(), n) == 0;
}

// A paragraph tag is "<P" or "<p" followed by white space or ">": "<PRE" is
// none.
inline bool IsParagraphAt(std::string_view t, size_t pos, size_t end) {
  return pos + 2 < end && (t[pos + 1] == 'P' || t[pos + 1] == 'p') &&
         (t[pos + 2] == '>' || IsTagSpace(t[pos + 2]));
}

inline bool IsSyncAt(std::string_view t, size_t pos, size_t end) {
  return pos + 5 <= end && IsAt(t.substr(0, end), pos, "<SYNC", "<sync");
}

// The first "<" in [from, end) for which is(pos) holds, passing over comments:
// markers inside a comment are no markers. A comment that never closes is
// taken as text, so a stray "<!--" cannot hide the rest of the file. Only a
// "<" that find(p, end) stops at is looked at (find stops at every "<!", and
// is(pos) must hold nowhere it passes over).
template <typename Find, typename Is>
size_t FindMarkerWith(std::string_view t, size_t from, size_t end, Find&& find, Is&& is) {
  const std::string_view within = t.substr(0, end);
  const char* const base = t.data();
  while (from < end) {
    const char* lt = find(base + from, base + end);
    if (!lt) return npos;
    size_t pos = static_cast<size_t>(lt - base);
    if (lt[1] == '!' && end - pos >= 4 && lt[2] == '-' && lt[3] == '-') {
      size_t close = formats::CommentEndAt(within, pos);
      if (close != npos) {
        from = close;
        continue;
      }
    }
    if (is(pos)) return pos;
    from = pos + 1;
  }
  return npos;
}

// FindMarkerWith for a marker whose byte after the "<" folds (| 0x20) to `a`
// or `b`.
template <typename Is>
size_t FindMarker(std::string_view t, size_t from, size_t end, char a, char b, Is&& is) {
  return FindMarkerWith(
      t, from, end,
      [a, b](const char* p, const char* stop) { return text::FindLtThenFolded(p, stop, a, b); },
      is);
}

// True when `needle` (not empty) occurs in `s`.
inline bool Contains(std::string_view s, std::string_view needle) {
  const char* p = s.data();
  const char* const end = p + s.size();
  const size_t n = needle.size();
  while (static_cast<size_t>(end - p) >= n) {
    const char* at = FindByte(p, end - n + 1, needle[0]);
    if (!at) return false;
    if (std::memcmp(at, needle.data(), n) == 0) return true;
    p = at + 1;
  }
  return false;
}

inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A block's content after its paragraph tag, in three parts: comments (and
// line ends) in front of the caption, the caption's own markup, and what
// follows it (comments, line ends, further paragraphs). Only the middle part
// is read as the caption and replaced by a new value.
struct ContentParts {
  std::string_view lead, core, trail;
};

ContentParts SplitContent(std::string_view content, size_t captionLen) {
  size_t a = 0;
  for (;;) {
    while (a < captionLen && IsLineEnd(content[a])) ++a;
    size_t close = content.substr(a, 4) == "<!--" ? formats::CommentEndAt(content, a) : npos;
    if (close == npos || close > captionLen) break;
    a = close;
  }
  // The first place from which only line ends and whole comments remain.
  size_t trailAt = npos, i = a;
  const std::string_view caption = content.substr(0, captionLen);
  while (i < captionLen) {
    char c = caption[i];
    if (!IsLineEnd(c) && c != '<') {
      // A run of text, up to the next line end or markup.
      const char* stop =
          text::FindAnyOf3(caption.data() + i, caption.data() + captionLen, '<', '\n', '\r');
      trailAt = npos;
      i = stop ? static_cast<size_t>(stop - caption.data()) : captionLen;
      continue;
    }
    if (IsLineEnd(c)) {
      if (trailAt == npos) trailAt = i;
      ++i;
      continue;
    }
    if (c == '<') {
      size_t end = formats::MarkupEndAt(caption, i);
      if (end != npos && end != i && caption.substr(i, 4) == "<!--") {
        if (trailAt == npos) trailAt = i;
        i = end;
        continue;
      }
      trailAt = npos;
      i = (end == npos) ? captionLen : (end == i ? i + 1 : end);
      continue;
    }
    trailAt = npos;
    ++i;
  }
  if (trailAt == npos) trailAt = captionLen;
  // Leading comments stand in front of the text only when the text does not
  // start right there (lead and trail never overlap).
  size_t leadStart = 0;
  while (leadStart < a && IsLineEnd(content[leadStart])) ++leadStart;
  if (trailAt < a) trailAt = a;
  return ContentParts{content.substr(leadStart, a - leadStart), content.substr(a, trailAt - a),
                      content.substr(trailAt)};
}

// Buffers reused from block to block while cleaning captions.
struct Scratch {
  std::string stripped, flat, breaks;
};

// How a walk reads: with the shortcuts for the usual block and caption, or
// every block and caption the general way. Both read alike; the general way
// is there for fuzz/smi_paths_fuzz.cc to hold the shortcuts to.
enum class Path { kUsual, kGeneral };

inline bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Line-break tags → "↵", markup stripped; then a run of line ends becomes one
// space where it stands between two characters of text, and goes otherwise
// (at either end, beside a line break, beside white space).
template <Path path = Path::kUsual>
std::string_view CleanCaption(std::string_view raw, Scratch& s) {
  std::string_view text = raw;
  const char* rawEnd = raw.data() + raw.size();
  if constexpr (path == Path::kGeneral) {
    // The two passes that StripTagsWithBreaksTo saves where it can.
    s.breaks.clear();
    s.stripped.clear();
    formats::ReplaceBreakTagsTo(raw, formats::kLineBreakSign, s.breaks);
    formats::StripTagsTo(s.breaks, s.stripped);
    text = s.stripped;
  } else if (FindByte(raw.data(), rawEnd, '<')) {
    s.stripped.clear();
    formats::StripTagsWithBreaksTo(raw, formats::kLineBreakSign, s.stripped, s.breaks);
    text = s.stripped;
  }
  while (!text.empty() && IsLineEnd(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsLineEnd(text.back())) text.remove_suffix(1);
  const char* end = text.data() + text.size();
  if (!text::FindEitherByte(text.data(), end, '\n', '\r')) return text;
  const std::string_view sign = formats::kLineBreakSign;
  s.flat.clear();
  s.flat.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (!IsLineEnd(text[i])) {
      s.flat.push_back(text[i++]);
      continue;
    }
    while (i < text.size() && IsLineEnd(text[i])) ++i;
    // Never at either end: those line ends were trimmed above.
    bool textBefore = !IsBlankChar(s.flat.back()) &&
                      !(s.flat.size() >= sign.size() &&
                        std::string_view(s.flat).substr(s.flat.size() - sign.size()) == sign);
    bool textAfter = !IsBlankChar(text[i]) && text.compare(i, sign.size(), sign) != 0;
    if (textBefore && textAfter) s.flat.push_back(' ');
  }
  return s.flat;
}

// Blocks that only clear the screen ("&nbsp" in the caption as written and as
// read) or hold nothing but spaces.
bool PassedOver(std::string_view core, std::string_view text) {
  if (Contains(text, "&nbsp") && Contains(core, "&nbsp")) return true;
  return formats::IsBlankCaption(text);
}

constexpr std::string_view kCloseUpper = "</BODY>", kCloseLower = "</body>";

// Where the body starts (just after the opening marker) and where the closing
// marker stands. Markers inside comments are no markers.
struct BodySpan {
  size_t start, end;
};

Result<size_t> BodyStart(std::string_view text) {
  size_t openAt = FindMarker(text, 0, text.size(), 'b', 'b',
                             [&](size_t pos) { return IsAt(text, pos, "<BODY>", "<body>"); });
  if (openAt == npos) return Fail("<body> not found");
  return openAt + 6;
}

// The first closing body marker at or after `from` that stands in no
// comment, or npos.
size_t CloseMarkerAt(std::string_view text, size_t from) {
  return FindMarkerWith(
      text, from, text.size(),
      [](const char* p, const char* stop) { return text::FindCommentOrClosingFar(p, stop, 'b'); },
      [&](size_t pos) { return IsAt(text, pos, kCloseUpper, kCloseLower); });
}

Result<BodySpan> FindBody(std::string_view text) {
  auto start = BodyStart(text);
  if (!start) return Fail(start.error());
  size_t closeAt = CloseMarkerAt(text, *start);
  if (closeAt == npos) return Fail("</body> not found");
  return BodySpan{*start, closeAt};
}

// What the walk already knows of a caption's bytes.
enum class CaptionBytes {
  kUnknown,
  kPlain,   // no line end and no "<": the caption is its own text
  kMarkup,  // no line end, and "<" but no comment or other "<!"
};

// One sync block as the walk finds it. `content` is what follows the
// paragraph tag (or the sync tag, when the block has none) up to the next
// sync tag, without the line ends at its ends; its first `captionLen` bytes
// are the caption, the rest are further paragraphs.
struct BlockView {
  std::string_view sync, ptag, content;
  size_t captionLen;
  CaptionBytes bytes = CaptionBytes::kUnknown;
  bool amp = true;  // the caption may hold "&" (and so "&nbsp")
};

// The block whose sync tag starts at t[at], inside body = t[.., end), and
// where the next block's sync tag starts (npos: none).
Result<void> ParseBlock(std::string_view t, size_t at, size_t end, BlockView& block, size_t& next) {
  auto isSync = [&](size_t pos) { return IsSyncAt(t, pos, end); };
  auto isSyncOrPara = [&](size_t pos) {
    return IsSyncAt(t, pos, end) || IsParagraphAt(t, pos, end);
  };
  const char* gt = FindByte(t.data() + at, t.data() + end, '>');
  if (!gt) return Fail("Bad Syntex sync closer error");
  size_t syncEnd = static_cast<size_t>(gt - t.data()) + 1;
  block = BlockView{t.substr(at, syncEnd - at), {}, {}, 0};
  size_t contentStart = syncEnd;
  size_t m = FindMarker(t, syncEnd, end, 's', 'p', isSyncOrPara);
  // A block without its own paragraph tag keeps its text; taking the next
  // block's tag would swallow that block.
  if (m != npos && !isSync(m)) {
    const char* pgt = FindByte(t.data() + m, t.data() + end, '>');
    if (!pgt) return Fail("Bad Syntex p tag close error");
    contentStart = static_cast<size_t>(pgt - t.data()) + 1;
    block.ptag = t.substr(m, contentStart - m);
    m = FindMarker(t, contentStart, end, 's', 'p', isSyncOrPara);
  }
  // The caption ends where a further paragraph of the block begins.
  size_t captionEnd = npos;
  next = m;
  if (m != npos && !isSync(m)) {
    captionEnd = m;
    next = FindMarker(t, m + 1, end, 's', 's', isSync);
  }
  size_t contentEnd = next == npos ? end : next;
  if (captionEnd == npos) captionEnd = contentEnd;
  std::string_view content = t.substr(contentStart, contentEnd - contentStart);
  size_t captionLen = captionEnd - contentStart;
  while (!content.empty() && IsLineEnd(content.front())) {
    content.remove_prefix(1);
    if (captionLen > 0) --captionLen;
  }
  while (!content.empty() && IsLineEnd(content.back())) content.remove_suffix(1);
  block.content = content;
  block.captionLen = std::min(captionLen, content.size());
  return {};
}

// What a caption's bytes hold, as bits.
enum : unsigned { kHoldsLineEnd = 1, kHoldsLt = 2, kHoldsAmp = 4 };

// Which of line ends, "<" and "&" occur in [p, end).
__attribute__((always_inline)) inline unsigned CaptionHolds(const char* p, const char* end) {
  // The bits of KindsPresent are those above.
  return text::KindsPresent(p, end, '\n', '\r', '<', '&');
}

// The bytes GtBits reads.
constexpr size_t kGtWindow = 64;

// One bit for each ">" among the kGtWindow bytes from p.
inline uint64_t GtBits(const char* p) { return text::ByteMask64(p, '>'); }

// ParseBlock for the usual block, in which the sync tag is followed by a
// paragraph tag, its caption and the next sync tag, and nothing in between
// looks like a marker or a comment: the same block found in one pass over
// the caption, which also tells what the caption holds. False (block and
// next unset) for any other block.
__attribute__((always_inline)) inline bool ParseUsualBlock(std::string_view t, size_t at,
                                                           size_t end, BlockView& block,
                                                           size_t& next) {
  const char* const base = t.data();
  const char* const stop = base + end;
  // The ends of the sync tag and of the paragraph tag are mostly the first
  // two ">" of the block, and both are taken from one read of its first
  // bytes: a search for the second that waits for the first would put one
  // more step between a block and the next.
  const bool windowed = end - at >= kGtWindow;
  const uint64_t gts = windowed ? GtBits(base + at) : 0;
  const char* gt = gts ? base + at + __builtin_ctzll(gts)
                       : FindByte(base + at + (windowed ? kGtWindow : 0), stop, '>');
  if (!gt) return false;
  // The paragraph tag mostly follows at once: it is then the first marker.
  const char* p = gt + 1;
  if (p == stop || *p != '<') p = text::FindLtThenFolded(p, stop, 's', 'p');
  if (!p || p[1] == '!') return false;
  const size_t pos = static_cast<size_t>(p - base);
  if (!IsParagraphAt(t, pos, end)) return false;
  const char* pgt;
  if (gts && p == gt + 1) {
    // The next ">" after the sync tag's, within the bits read or after them.
    const uint64_t rest = gts & (gts - 1);
    pgt = rest ? base + at + __builtin_ctzll(rest) : FindByte(base + at + kGtWindow, stop, '>');
  } else {
    pgt = FindByte(p, stop, '>');
  }
  if (!pgt) return false;
  const char* from = pgt + 1;
  while (from < stop && IsLineEnd(*from)) ++from;
  const char* q = text::FindLtThenFolded(from, stop, 's', 'p');
  if (!q || q[1] == '!') return false;
  next = static_cast<size_t>(q - base);
  if (!IsSyncAt(t, next, end)) return false;
  const char* to = q;
  while (to > from && IsLineEnd(to[-1])) --to;
  block.sync = std::string_view(base + at, static_cast<size_t>(gt + 1 - (base + at)));
  block.ptag = std::string_view(p, static_cast<size_t>(pgt + 1 - p));
  block.content = std::string_view(from, static_cast<size_t>(to - from));
  block.captionLen = block.content.size();
  const unsigned holds = CaptionHolds(from, to);
  block.bytes = (holds & kHoldsLineEnd) ? CaptionBytes::kUnknown
                : (holds & kHoldsLt)    ? CaptionBytes::kMarkup
                                        : CaptionBytes::kPlain;
  block.amp = (holds & kHoldsAmp) != 0;
  return true;
}

// Walks the sync blocks of body = t[start, end), calling fn(block) for each.
// Returns the parsing error, if any, after the blocks before it were visited:
// callers that must refuse the whole document discard what they collected.
template <Path path = Path::kUsual, typename Fn>
Result<void> ForEachBlock(std::string_view t, size_t start, size_t end, Fn&& fn) {
  size_t at =
      FindMarker(t, start, end, 's', 's', [&](size_t pos) { return IsSyncAt(t, pos, end); });
  while (at != npos) {
    BlockView block;
    size_t next;
    if (path == Path::kGeneral || !ParseUsualBlock(t, at, end, block, next)) {
      if (auto r = ParseBlock(t, at, end, block, next); !r) return r;
    }
    fn(block);
    at = next;
  }
  return {};
}

// Reads one block's caption: its text, and whether reader and writer pass it
// over.
struct Caption {
  std::string_view text;
  bool passedOver;
};

Caption ReadCaption(const BlockView& block, Scratch& scratch) {
  const std::string_view caption = block.content.substr(0, block.captionLen);
  const char* const from = caption.data();
  const char* const to = from + caption.size();
  if (!text::FindAnyOf3(from, to, '\n', '\r', '&') && !text::FindLtThen(from, to, '!', '!')) {
    // Most captions: no line ends, comments or references, so the caption is
    // all core (nothing in front of it or after it to split off) and cannot
    // hold "&nbsp".
    std::string_view text = CleanCaption(caption, scratch);
    return Caption{text, formats::IsBlankCaption(text)};
  }
  ContentParts parts = SplitContent(block.content, block.captionLen);
  std::string_view text = CleanCaption(parts.core, scratch);
  return Caption{text, PassedOver(parts.core, text)};
}

// ReadCaption without its shortcut: the caption always split into its parts.
Caption ReadCaptionGeneral(const BlockView& block, Scratch& scratch) {
  ContentParts parts = SplitContent(block.content, block.captionLen);
  std::string_view text = CleanCaption<Path::kGeneral>(parts.core, scratch);
  return Caption{text, PassedOver(parts.core, text)};
}

// Adds a block's caption to the batches unless reader and writer pass it
// over, as ReadCaption and Batcher::Add would; a caption without line ends or
// comments is cleaned straight into its batch.
void AddCaption(const BlockView& block, Scratch& scratch, formats::Batcher& batcher) {
  const std::string_view caption = block.content.substr(0, block.captionLen);
  CaptionBytes bytes = block.bytes;
  if (bytes == CaptionBytes::kUnknown) {
    const char* const from = caption.data();
    const char* const to = from + caption.size();
    if (!text::FindEitherByte(from, to, '\n', '\r')) {
      const char* lt = FindByte(from, to, '<');
      if (!lt) {
        bytes = CaptionBytes::kPlain;
      } else if (!text::FindLtThen(lt, to, '!', '!')) {
        bytes = CaptionBytes::kMarkup;
      }
    }
  }
  if (bytes == CaptionBytes::kUnknown) {
    Caption read = ReadCaption(block, scratch);
    if (!read.passedOver) batcher.Add(read.text);
    return;
  }
  // Without line ends or comments the whole caption is read (nothing to
  // split off in front of it or after it). Inlined at both uses: as a call
  // of its own it cost about a twentieth of the whole read.
  auto add = [&](std::string_view text) __attribute__((always_inline)) {
    const bool passedOver = block.amp ? PassedOver(caption, text) : formats::IsBlankCaption(text);
    if (!passedOver) batcher.Add(text);
  };
  if (bytes == CaptionBytes::kPlain) {
    add(caption);
    return;
  }
  // The usual caption is cleaned on the stack.
  char buf[512];
  add(formats::StripCaptionMarkup(caption, formats::kLineBreakSign, buf, scratch.stripped,
                                  scratch.breaks));
}

// True when `copy` reads to exactly the captions `values`, then `rest`, in
// order.
bool ReadsBackAs(std::string_view copy, const std::vector<std::string>& values,
                 const std::vector<std::string>& rest) {
  auto span = FindBody(copy);
  if (!span) return false;
  size_t i = 0;
  bool same = true;
  Scratch scratch;
  auto r = ForEachBlock(copy, span->start, span->end, [&](const BlockView& block) {
    Caption caption = ReadCaption(block, scratch);
    if (caption.passedOver) return;
    const std::string* want = i < values.size()                 ? &values[i]
                              : i - values.size() < rest.size() ? &rest[i - values.size()]
                                                                : nullptr;
    same = same && want && *want == caption.text;
    ++i;
  });
  return r && same && i == values.size() + rest.size();
}

// True when a new text in place of this caption's markup might change how
// the block, or the blocks after it, are read: the markup held a comment or
// something like one (whose end may lie beyond the caption, hiding markers),
// the kept wrapping holds a reference (it might read as "&nbsp"), or the value
// reads as blank (the block would then be passed over).
bool mayReadOtherwise(std::string_view core, const formats::Wrapping& wrap,
                      std::string_view value) {
  return core.find("<!") != std::string_view::npos || core.find("--") != std::string_view::npos ||
         wrap.open.find('&') != std::string_view::npos ||
         wrap.close.find('&') != std::string_view::npos || formats::IsBlankCaption(value);
}

}  // namespace

Result<SmiParser> NewSMIParser(std::string_view text) {
  auto span = FindBody(text);
  if (!span) return Fail(span.error());
  SmiParser doc;
  Scratch scratch;
  auto r = ForEachBlock(text, span->start, span->end, [&](const BlockView& block) {
    Caption caption = ReadCaption(block, scratch);
    const ContentParts parts = SplitContent(block.content, block.captionLen);
    const size_t at = static_cast<size_t>(parts.core.data() - text.data());
    doc.subs.push_back(SmiSync{std::string(block.sync), std::string(block.ptag),
                               std::string(caption.text), at, at + parts.core.size(),
                               caption.passedOver});
  });
  if (!r) return Fail(r.error());
  return doc;
}

Result<formats::CaptionBatches> ReadBatches(std::string_view text) {
  auto span = FindBody(text);
  if (!span) return Fail(span.error());
  // The captions with their CR LFs take less than the body that holds them.
  formats::Batcher batcher(span->end - span->start);
  Scratch scratch;
  auto r = ForEachBlock(text, span->start, span->end,
                        [&](const BlockView& block) { AddCaption(block, scratch, batcher); });
  if (!r) return Fail(r.error());
  return std::move(batcher).Finish();
}

namespace internal {

Result<formats::CaptionBatches> ReadBatchesGeneral(std::string_view text) {
  auto span = FindBody(text);
  if (!span) return Fail(span.error());
  formats::Batcher batcher(span->end - span->start);
  Scratch scratch;
  auto r = ForEachBlock<Path::kGeneral>(text, span->start, span->end, [&](const BlockView& block) {
    Caption caption = ReadCaptionGeneral(block, scratch);
    if (!caption.passedOver) batcher.Add(caption.text);
  });
  if (!r) return Fail(r.error());
  return std::move(batcher).Finish();
}

}  // namespace internal

Result<std::string> CorrectedCopy(std::string stored, std::vector<std::string> values) {
  if (stored.size() < 2) return Fail("empty file");
  // The same decoding as the reader, so the writer finds the same blocks;
  // UTF-8 is read where it lies.
  std::string decoded;
  ConveCharset::Encoding encoding;
  const std::string_view text = *ConveCharset::DecodedText(stored, decoded, &encoding);
  auto span = FindBody(text);
  if (!span) return Fail(span.error());
  size_t next = 0;
  Scratch scratch;
  // The new texts one after another, in one buffer: a save that changes every
  // caption makes no allocation per caption.
  std::vector<formats::PackedEdit> edits;
  edits.reserve(values.size());
  std::string texts = formats::PackedTextsFor(values);
  std::vector<std::string> rest;  // the captions after the last value, as read
  bool check = false;             // whether the copy must be read back
  auto r = ForEachBlock(text, span->start, span->end, [&](const BlockView& block) {
    Caption caption = ReadCaption(block, scratch);
    if (caption.passedOver) return;
    if (next >= values.size()) {
      rest.emplace_back(caption.text);
      return;
    }
    const std::string& value = values[next++];
    if (value == caption.text) return;
    // The value takes the place of the caption's own markup, inside the
    // formatting tags that wholly wrapped it; comments and line ends around
    // it and further paragraphs stay.
    const ContentParts parts = SplitContent(block.content, block.captionLen);
    const formats::Wrapping wrap = formats::FindWrapping(parts.core);
    const size_t begin = static_cast<size_t>(parts.core.data() - text.data()) + wrap.open.size();
    formats::AppendValueMarkup(texts, value, /*escapeNbsp=*/true);
    edits.push_back(formats::PackedEdit{
        begin, begin + parts.core.size() - wrap.open.size() - wrap.close.size(), texts.size()});
    check = check || mayReadOtherwise(parts.core, wrap, value);
  });
  if (!r) return Fail(r.error());
  if (edits.empty()) return stored;
  // UTF-8 was read where it lay; its copy is UTF-8 still, mark or not.
  const bool utf8 = text.data() == stored.data();
  // SAMI's reader keeps character references as text, so a character the
  // encoding lacks cannot be written as one and read back as itself.
  auto copy = formats::SpliceCopy(std::move(stored), formats::Decoded{encoding, std::move(decoded)},
                                  edits, texts, formats::Unencodable::kWholeCopyUtf8);
  if (!copy || !check) return copy;
  // Markup in odd places (a comment that runs across a caption's bounds) can
  // make the copy read otherwise: such a save is refused rather than a copy
  // written that loses captions.
  std::string copyDecoded;
  const std::string_view copyText =
      utf8 ? std::string_view(*copy)
           : std::string_view(*ConveCharset::DecodedText(*copy, copyDecoded));
  values.resize(next);
  // A caption the user emptied stays empty in the copy, where the reader
  // passes it over as it passes over every blank block.
  std::erase_if(values, [](const std::string& v) { return formats::IsBlankCaption(v); });
  if (!ReadsBackAs(copyText, values, rest)) return Fail("copy would not read back");
  return copy;
}

namespace {

// The value of the sync tag's Start attribute (any letter case), digits only.
std::string SyncStart(std::string_view sync) {
  for (size_t i = 0; i + 5 < sync.size(); ++i) {
    if ((sync[i] | 0x20) != 's' || (sync[i + 1] | 0x20) != 't' || (sync[i + 2] | 0x20) != 'a' ||
        (sync[i + 3] | 0x20) != 'r' || (sync[i + 4] | 0x20) != 't') {
      continue;
    }
    size_t k = i + 5;
    while (k < sync.size() && IsTagSpace(sync[k])) ++k;
    if (k >= sync.size() || sync[k] != '=') continue;
    ++k;
    while (k < sync.size() && (IsTagSpace(sync[k]) || sync[k] == '"' || sync[k] == '\'')) ++k;
    size_t from = k;
    while (k < sync.size() && sync[k] >= '0' && sync[k] <= '9') ++k;
    return std::string(sync.substr(from, k - from));
  }
  return {};
}

}  // namespace

std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text) {
  auto span = FindBody(text);
  if (!span) return {};
  std::vector<formats::CaptionPlace> places;
  bool open = false;  // the last place waits for the next sync's Start
  Scratch scratch;
  auto r = ForEachBlock(text, span->start, span->end, [&](const BlockView& block) {
    std::string start = SyncStart(block.sync);
    if (open) places.back().end = start;
    open = false;
    if (ReadCaption(block, scratch).passedOver) return;
    places.push_back(
        formats::CaptionPlace{static_cast<int64_t>(places.size()) + 1, std::move(start), {}});
    open = true;
  });
  if (!r) return {};
  return places;
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  return formats::SaveCopy(payload, uploadName, outputName, CorrectedCopy);
}

}  // namespace SmiParser
