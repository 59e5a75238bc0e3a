#include "formats/html_strip.h"

#include <cstring>

#include "text/find_byte.h"
#include "text/markup_chars.h"
#include "text/short_copy.h"

namespace formats {
namespace {

using text::FindByte;
using text::IsAsciiLetter;
using text::IsTagSpace;

// End (one past ">") of a tag whose name starts at i; npos if it never closes.
size_t TagEnd(std::string_view s, size_t i) {
  const size_t n = s.size();
  // The tag name: "=" and quotes in it are part of the name.
  while (i < n && s[i] != '>' && s[i] != '/' && !IsTagSpace(s[i])) ++i;
  bool afterEquals = false;
  while (i < n) {
    char c = s[i];
    if (c == '>') return i + 1;
    if (c == '=') {
      afterEquals = true;
      ++i;
      continue;
    }
    if (afterEquals && !IsTagSpace(c)) {
      afterEquals = false;
      if (c == '"' || c == '\'') {
        size_t close = s.find(c, i + 1);
        if (close == std::string_view::npos) return std::string_view::npos;
        i = close + 1;
        continue;
      }
    }
    ++i;
  }
  return std::string_view::npos;
}

// End (one past ">") of a bogus comment starting at i.
size_t BogusEnd(std::string_view s, size_t i) {
  size_t gt = s.find('>', i);
  return gt == std::string_view::npos ? gt : gt + 1;
}

// End of a comment whose "<!--" ends at i.
size_t CommentEnd(std::string_view s, size_t i) {
  if (s.substr(i, 1) == ">") return i + 1;
  if (s.substr(i, 2) == "->") return i + 2;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] != '-' || s.substr(k, 2) != "--") continue;
    if (s.substr(k, 3) == "-->") return k + 3;
    if (s.substr(k, 4) == "--!>") return k + 4;
  }
  return std::string_view::npos;
}

// End of the markup starting at the "<" at i; i itself when it is text.
size_t MarkupEnd(std::string_view s, size_t i) {
  const size_t n = s.size();
  if (i + 1 >= n) return i;
  char c = s[i + 1];
  if (IsAsciiLetter(c)) return TagEnd(s, i + 2);
  if (c == '/') {
    if (i + 2 >= n) return i;  // "</" at the very end is text
    if (s[i + 2] == '>') return i + 3;
    if (IsAsciiLetter(s[i + 2])) return TagEnd(s, i + 3);
    return BogusEnd(s, i + 2);
  }
  if (c == '!') {
    if (s.substr(i + 2, 2) == "--") return CommentEnd(s, i + 4);
    return BogusEnd(s, i + 2);
  }
  if (c == '?') return BogusEnd(s, i + 2);
  return i;
}

}  // namespace

void StripTagsTo(std::string_view text, std::string& out) {
  const char* base = text.data();
  const size_t n = text.size();
  size_t i = 0;
  const char* lt = FindByte(base, base + n, '<');
  while (lt) {
    size_t at = static_cast<size_t>(lt - base);
    out.append(base + i, at - i);
    size_t end = MarkupEnd(text, at);
    if (end == std::string_view::npos) return;  // open markup runs to the end
    if (end == at) {
      out.push_back('<');
      end = at + 1;
    }
    i = end;
    lt = i < n ? FindByte(base + i, base + n, '<') : nullptr;
  }
  out.append(base + i, n - i);
}

size_t BreakTagEnd(std::string_view s, size_t i) {
  if (s.size() - i < 4 || s[i] != '<' || (s[i + 1] | 0x20) != 'b' || (s[i + 2] | 0x20) != 'r') {
    return std::string_view::npos;
  }
  for (size_t k = i + 3; k < s.size(); ++k) {
    char c = s[k];
    if (c == '>') return k + 1;
    if (c != '/' && !IsTagSpace(c)) break;
  }
  return std::string_view::npos;
}

namespace {

// ReplaceBreakTagsTo; returns whether a "<" other than a line-break tag's was
// passed over.
bool ReplaceBreakTagsSeeingOthers(std::string_view text, std::string_view sign, std::string& out) {
  const char* base = text.data();
  const size_t n = text.size();
  size_t i = 0;
  bool others = false;
  for (size_t at = i; at < n;) {
    const char* lt = FindByte(base + at, base + n, '<');
    if (!lt) break;
    at = static_cast<size_t>(lt - base);
    size_t end = BreakTagEnd(text, at);
    if (end == std::string_view::npos) {
      others = true;
      ++at;
      continue;
    }
    out.append(base + i, at - i).append(sign);
    i = at = end;
  }
  out.append(base + i, n - i);
  return others;
}

}  // namespace

void ReplaceBreakTagsTo(std::string_view text, std::string_view sign, std::string& out) {
  ReplaceBreakTagsSeeingOthers(text, sign, out);
}

namespace {

// The one pass written through `o`, which has room for the text grown by
// the signs (a line-break tag is at least four bytes); returns where the
// writing ended, or nullptr when the text needs the two passes.
char* StripTagsWithBreaksOnePassAt(std::string_view text, std::string_view sign, char* o) {
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* p = base;
  auto putSign = [&] {
    std::memcpy(o, sign.data(), sign.size());
    o += sign.size();
  };
  for (;;) {
    const char* lt = FindByte(p, end, '<');
    const char* stop = lt ? lt : end;
    if (stop > p) {
      text::CopyShort(o, p, static_cast<size_t>(stop - p));
      o += stop - p;
    }
    if (!lt) break;
    // The commonest tags, told at once by the bytes that follow the "<":
    // "<i>" and "</i>" (any one letter) go, "<br>" becomes the sign.
    if (end - lt >= 4) {
      const char b1 = lt[1], b2 = lt[2], b3 = lt[3];
      if (b2 == '>' && IsAsciiLetter(b1)) {
        p = lt + 3;
        continue;
      }
      if (b3 == '>') {
        if (b1 == '/' && IsAsciiLetter(b2)) {
          p = lt + 4;
          continue;
        }
        if ((b1 | 0x20) == 'b' && (b2 | 0x20) == 'r') {
          putSign();
          p = lt + 4;
          continue;
        }
      }
    }
    // The usual tag: "<" or "</", a letter, then up to the first ">" no
    // quote and no "<". Such a tag ends at that ">" by every rule below.
    const char* name = lt + 1;
    if (name < end && *name == '/') ++name;
    if (name < end && IsAsciiLetter(*name)) {
      const char* gt = name + 1;
      while (gt < end && *gt != '>' && *gt != '<' && *gt != '"' && *gt != '\'') ++gt;
      if (gt < end && *gt == '>') {
        bool lineBreak =
            name == lt + 1 && (name[0] | 0x20) == 'b' && gt - name >= 2 && (name[1] | 0x20) == 'r';
        for (const char* k = name + 2; lineBreak && k < gt; ++k) {
          lineBreak = *k == '/' || IsTagSpace(*k);
        }
        if (lineBreak) {
          putSign();
        }
        p = gt + 1;
        continue;
      }
    }
    const size_t at = static_cast<size_t>(lt - base);
    size_t markupEnd = BreakTagEnd(text, at);
    if (markupEnd != std::string_view::npos) {
      putSign();
      p = base + markupEnd;
      continue;
    }
    markupEnd = MarkupEnd(text, at);
    if (markupEnd == at) {
      *o++ = '<';
      p = lt + 1;
      continue;
    }
    if (markupEnd == std::string_view::npos || FindByte(lt + 1, base + markupEnd, '<')) {
      return nullptr;
    }
    p = base + markupEnd;
  }
  return o;
}

// StripTagsWithBreaksTo in one pass, for the usual caption: a line-break tag
// becomes the sign, other markup is stripped where it stands. That is what
// replacing first and stripping then gives as long as no markup other than a
// line-break tag holds a "<" (a line-break tag inside it would change where it
// ends) and all markup closes; otherwise returns false, leaving `out` as it
// was.
bool StripTagsWithBreaksOnePass(std::string_view text, std::string_view sign, std::string& out) {
  // Written through a pointer into room made once.
  const size_t start = out.size();
  const size_t growth = sign.size() > 4 ? (text.size() / 4) * (sign.size() - 4) : 0;
  out.resize(start + text.size() + growth);
  char* o = StripTagsWithBreaksOnePassAt(text, sign, out.data() + start);
  out.resize(o ? static_cast<size_t>(o - out.data()) : start);
  return o != nullptr;
}

}  // namespace

size_t StripTagsWithBreaksInto(std::string_view text, std::string_view sign, char* out) {
  if (sign.size() > 4) return std::string_view::npos;
  char* o = StripTagsWithBreaksOnePassAt(text, sign, out);
  return o ? static_cast<size_t>(o - out) : std::string_view::npos;
}

void StripTagsWithBreaksTo(std::string_view text, std::string_view sign, std::string& out,
                           std::string& scratch) {
  const size_t start = out.size();
  if (StripTagsWithBreaksOnePass(text, sign, out)) return;
  out.resize(start);
  scratch.clear();
  if (ReplaceBreakTagsSeeingOthers(text, sign, scratch)) {
    StripTagsTo(scratch, out);
  } else if (out.empty()) {
    out.swap(scratch);  // nothing left to strip (the sign holds no "<")
  } else {
    out.append(scratch);
  }
}

void StripTagsWithBreaksTo(std::string_view text, std::string_view sign, std::string& out) {
  std::string scratch;
  StripTagsWithBreaksTo(text, sign, out, scratch);
}

size_t MarkupEndAt(std::string_view s, size_t lt) { return MarkupEnd(s, lt); }

size_t CommentEndAt(std::string_view s, size_t lt) {
  if (s.substr(lt, 4) != "<!--") return std::string_view::npos;
  return CommentEnd(s, lt + 4);
}

std::string StripTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  StripTagsTo(text, out);
  return out;
}

void ReplaceAllTo(std::string_view text, std::string_view from, std::string_view to,
                  std::string& out) {
  if (from.empty()) {
    out.append(text);
    return;
  }
  const char* base = text.data();
  const char* end = base + text.size();
  size_t i = 0;
  for (const char* at = base; (at = FindByte(at, end, from[0])) != nullptr;) {
    size_t pos = static_cast<size_t>(at - base);
    if (text.substr(pos, from.size()) != from) {
      ++at;
      continue;
    }
    out.append(text.substr(i, pos - i)).append(to);
    i = pos + from.size();
    at = base + i;
  }
  out.append(text.substr(i));
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + 16);
  ReplaceAllTo(text, from, to, out);
  return out;
}

}  // namespace formats
