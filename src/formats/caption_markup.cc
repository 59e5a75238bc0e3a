#include "formats/caption_markup.h"

#include <array>

#include "formats/batching.h"
#include "formats/html_strip.h"
#include "text/markup_chars.h"

namespace formats {
namespace {

constexpr size_t npos = std::string_view::npos;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The lower-case name of the tag whose "<" (or "</") name starts at s[i].
std::string_view TagName(std::string_view s, size_t i, std::string& buf) {
  buf.clear();
  while (i < s.size() && text::IsAsciiLetter(s[i])) buf.push_back(Lower(s[i++]));
  if (i < s.size() && !text::IsTagSpace(s[i]) && s[i] != '>' && s[i] != '/') buf.clear();
  return buf;
}

bool IsFormatting(std::string_view name) {
  return name == "i" || name == "b" || name == "u" || name == "font";
}

// The opening tag at s[0] when it is formatting and not self-closing: its
// end and name; end 0 otherwise.
size_t OpeningTag(std::string_view s, std::string& name) {
  if (s.size() < 3 || s[0] != '<' || !text::IsAsciiLetter(s[1])) return 0;
  TagName(s, 1, name);
  if (!IsFormatting(name)) return 0;
  size_t end = MarkupEndAt(s, 0);
  if (end == npos || end < 2 || s[end - 2] == '/') return 0;
  // A "<" inside the tag (a "<br>" in an attribute, say) makes the readers end
  // it elsewhere: no wrapping to keep.
  if (s.substr(1, end - 1).find('<') != std::string_view::npos) return 0;
  return end;
}

// The start of the closing tag "</name>" (white space allowed before ">")
// that ends s, or npos.
size_t ClosingTagAtEnd(std::string_view s, std::string_view name) {
  if (s.empty() || s.back() != '>') return npos;
  size_t lt = s.rfind("</");
  if (lt == npos) return npos;
  std::string buf;
  if (TagName(s, lt + 2, buf) != name) return npos;
  for (size_t k = lt + 2 + name.size(); k + 1 < s.size(); ++k) {
    if (!text::IsTagSpace(s[k])) return npos;
  }
  return lt;
}

// True when no closing tag of `name` in `inner` lacks its opening tag there:
// the tags around `inner` then enclose all of it.
bool Balanced(std::string_view inner, std::string_view name) {
  int depth = 0;
  std::string buf;
  for (size_t i = 0; i < inner.size();) {
    size_t lt = inner.find('<', i);
    if (lt == npos) break;
    size_t end = MarkupEndAt(inner, lt);
    if (end == lt) {
      i = lt + 1;
      continue;
    }
    if (end == npos) end = inner.size();
    if (lt + 1 < inner.size() && inner[lt + 1] == '/') {
      if (TagName(inner, lt + 2, buf) == name && --depth < 0) return false;
    } else if (text::IsAsciiLetter(inner[lt + 1])) {
      if (TagName(inner, lt + 1, buf) == name && inner[end - 2] != '/') ++depth;
    }
    i = end;
  }
  return true;
}

}  // namespace

Wrapping FindWrapping(std::string_view raw) {
  size_t lo = 0, hi = raw.size();
  std::string name;
  for (;;) {
    std::string_view s = raw.substr(lo, hi - lo);
    size_t openEnd = OpeningTag(s, name);
    if (openEnd == 0) break;
    size_t closeAt = ClosingTagAtEnd(s, name);
    if (closeAt == npos || closeAt < openEnd) break;
    if (!Balanced(s.substr(openEnd, closeAt - openEnd), name)) break;
    hi = lo + closeAt;
    lo += openEnd;
  }
  if (lo == 0) return {};
  return Wrapping{raw.substr(0, lo), raw.substr(hi)};
}

void AppendValueMarkup(std::string& out, std::string_view value, bool escapeNbsp) {
  // The bytes that can start something to write otherwise: most of a value
  // is passed over a table look-up at a time and appended in runs.
  static constexpr auto kMaybe = [] {
    std::array<bool, 256> t{};
    t['<'] = t['-'] = t['&'] = t[static_cast<unsigned char>(kLineBreakSign[0])] = true;
    return t;
  }();
  const std::string_view sign = kLineBreakSign;
  const size_t n = value.size();
  size_t run = 0;
  for (size_t i = 0;;) {
    while (i < n && !kMaybe[static_cast<unsigned char>(value[i])]) ++i;
    if (i >= n) break;
    char c = value[i];
    if (c == sign[0] && value.compare(i, sign.size(), sign) == 0) {
      out.append(value.substr(run, i - run)).append("<br>");
      i += sign.size();
      run = i;
    } else if (c == '<' && i + 1 < n &&
               (text::IsAsciiLetter(value[i + 1]) || value[i + 1] == '/' || value[i + 1] == '!' ||
                value[i + 1] == '?')) {
      out.append(value.substr(run, i + 1 - run)).append("</>");
      run = ++i;
    } else if (c == '-' && (value.compare(i, 3, "-->") == 0 || value.compare(i, 4, "--!>") == 0)) {
      // A comment end would close a "<!--" left open earlier in the file.
      out.append(value.substr(run, i + 1 - run)).append("</>");
      run = ++i;
    } else if (escapeNbsp && c == '&' && value.compare(i, 5, "&nbsp") == 0) {
      out.append(value.substr(run, i + 1 - run)).append("</>");
      run = ++i;
    } else {
      ++i;
    }
  }
  out.append(value.substr(run));
}

}  // namespace formats
