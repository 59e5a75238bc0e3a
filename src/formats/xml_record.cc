#include "formats/xml_record.h"

#include <expat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <type_traits>

namespace xmlRecord {

// ---------------------------------------------------------------- schema ----

int ElementType::AttributeIndex(std::string_view attr) const {
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i] == attr) return static_cast<int>(i);
  }
  return -1;
}

int ElementType::ChildIndex(std::string_view child) const {
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].name == child) return static_cast<int>(i);
  }
  return -1;
}

namespace {

std::string NameOfKey(std::string_view key) {
  size_t hash = key.find('#');
  return std::string(hash == std::string_view::npos ? key : key.substr(0, hash));
}

}  // namespace

Schema::Schema(std::string rootKey, std::vector<Row> rows) {
  std::map<std::string, ElementType*, std::less<>> byKey;
  for (const Row& row : rows) {
    auto type = std::make_unique<ElementType>();
    type->name = NameOfKey(row.key);
    type->attributes = row.attributes;
    byKey[row.key] = type.get();
    types_.push_back(std::move(type));
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (std::string key : rows[r].children) {
      ElementType::Child child;
      if (key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0) {
        child.list = true;
        key.resize(key.size() - 2);
      }
      child.name = NameOfKey(key);
      auto it = byKey.find(key);
      if (it == byKey.end()) {
        // A text-only element: no attributes, no children.
        auto leaf = std::make_unique<ElementType>();
        leaf->name = child.name;
        it = byKey.emplace(key, leaf.get()).first;
        types_.push_back(std::move(leaf));
      }
      child.type = it->second;
      types_[r]->children.push_back(std::move(child));
    }
  }
  auto it = byKey.find(rootKey);
  if (it == byKey.end()) {
    auto leaf = std::make_unique<ElementType>();
    leaf->name = NameOfKey(rootKey);
    it = byKey.emplace(rootKey, leaf.get()).first;
    types_.push_back(std::move(leaf));
  }
  root_ = it->second;
}

// --------------------------------------------------------------- element ----

// Lists grow by moving their entries; a throwing move would make every growth
// copy whole subtrees.
static_assert(std::is_nothrow_move_constructible_v<Element>);

Element::Element(const ElementType& type)
    : type_(&type), attrs_(type.attributes.size()), slots_(type.children.size()) {}

const std::string& Element::attr(std::string_view name) const {
  static const std::string kEmpty;
  int i = type_->AttributeIndex(name);
  return i < 0 ? kEmpty : attrs_[i];
}

void Element::set_attr(std::string_view name, std::string value) {
  int i = type_->AttributeIndex(name);
  if (i >= 0) attrs_[i] = std::move(value);
}

const Element* Element::child(std::string_view name) const {
  int i = type_->ChildIndex(name);
  if (i < 0 || slots_[i].empty()) return nullptr;
  return &slots_[i].front();
}

Element* Element::mutable_child(std::string_view name) {
  int i = type_->ChildIndex(name);
  if (i < 0 || slots_[i].empty()) return nullptr;
  return &slots_[i].front();
}

const Slot& Element::list(std::string_view name) const {
  static const Slot kNone;
  int i = type_->ChildIndex(name);
  return i < 0 ? kNone : slots_[i];
}

Slot& Element::mutable_list(std::string_view name) {
  static thread_local Slot scratch;
  int i = type_->ChildIndex(name);
  if (i < 0) {
    scratch.clear();
    return scratch;
  }
  return slots_[i];
}

// ---------------------------------------------------------------- reader ----

namespace {

bool StartsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

// Expat refuses character data (a U+FEFF, stray text) between the markup of
// the prolog, which the documents may carry. Keeps the prolog's markup, drops
// everything else, and says where the root element starts.
struct Prolog {
  std::string markup;
  size_t rootAt = 0;
};

Prolog SplitProlog(std::string_view x) {
  Prolog p;
  size_t i = 0;
  const size_t n = x.size();
  auto copyTo = [&](size_t end) {
    p.markup.append(x.substr(i, end - i));
    i = end;
  };
  while (i < n) {
    if (x[i] != '<') {
      ++i;
      continue;
    }
    if (StartsWith(x, i, "<?")) {
      size_t e = x.find("?>", i + 2);
      copyTo(e == std::string_view::npos ? n : e + 2);
    } else if (StartsWith(x, i, "<!--")) {
      size_t e = x.find("-->", i + 4);
      copyTo(e == std::string_view::npos ? n : e + 3);
    } else if (StartsWith(x, i, "<!DOCTYPE")) {
      size_t j = i + 9;
      bool subset = false;
      while (j < n) {
        char c = x[j];
        if (c == '"' || c == '\'') {
          size_t q = x.find(c, j + 1);
          j = q == std::string_view::npos ? n : q + 1;
        } else if (subset && StartsWith(x, j, "<!--")) {
          size_t e = x.find("-->", j + 4);
          j = e == std::string_view::npos ? n : e + 3;
        } else if (subset && StartsWith(x, j, "<?")) {
          size_t e = x.find("?>", j + 2);
          j = e == std::string_view::npos ? n : e + 2;
        } else if (c == '[') {
          subset = true;
          ++j;
        } else if (c == ']') {
          subset = false;
          ++j;
        } else if (c == '>' && !subset) {
          ++j;
          break;
        } else {
          ++j;
        }
      }
      copyTo(j);
    } else {
      break;  // the root's start tag (or markup expat will refuse)
    }
  }
  p.rootAt = i;
  return p;
}

struct ReadState {
  XML_Parser parser = nullptr;
  const Schema* schema = nullptr;
  std::optional<Element> root;
  std::vector<Element*> stack;
  size_t skipDepth = 0;
  bool rootClosed = false;
  size_t rootEnd = 0;  // byte index, over all input fed, just past the root's end tag
  std::string error;

  void Refuse(std::string why) {
    if (error.empty()) error = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

void ApplyAttributes(Element& el, const XML_Char** atts) {
  const ElementType& type = el.type();
  if (type.attributes.empty()) return;
  for (size_t k = 0; atts[k] != nullptr; k += 2) {
    int i = type.AttributeIndex(atts[k]);
    if (i >= 0) el.mutable_attr(static_cast<size_t>(i)).assign(atts[k + 1]);
  }
}

void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
  auto* st = static_cast<ReadState*>(ud);
  // Expat may still report an element after the reading was refused.
  if (!st->error.empty() || st->rootClosed) return;
  if (st->skipDepth > 0) {
    ++st->skipDepth;
    return;
  }
  if (st->stack.empty()) {
    const ElementType& rootType = st->schema->root();
    if (rootType.name != name) {
      st->Refuse("root element is not " + rootType.name);
      return;
    }
    st->root.emplace(rootType);
    ApplyAttributes(*st->root, atts);
    st->stack.push_back(&*st->root);
    return;
  }
  Element* top = st->stack.back();
  int i = top->type().ChildIndex(name);
  if (i < 0) {
    st->skipDepth = 1;
    return;
  }
  const ElementType::Child& spec = top->type().children[static_cast<size_t>(i)];
  Slot& slot = top->slot(static_cast<size_t>(i));
  Element* el;
  if (spec.list || slot.empty()) {
    el = &slot.emplace_back(*spec.type);
  } else {
    el = &slot.front();
    el->mutable_text().clear();
  }
  ApplyAttributes(*el, atts);
  st->stack.push_back(el);
}

void XMLCALL OnEnd(void* ud, const XML_Char*) {
  auto* st = static_cast<ReadState*>(ud);
  if (st->skipDepth > 0) {
    --st->skipDepth;
    return;
  }
  // After a refusal (a root of another name) expat may still report the end
  // of the element it was in, with nothing on the stack.
  if (st->stack.empty()) return;
  st->stack.pop_back();
  if (st->stack.empty()) {
    // What follows the root is checked, not read (Read).
    st->rootClosed = true;
    st->rootEnd = static_cast<size_t>(XML_GetCurrentByteIndex(st->parser)) +
                  static_cast<size_t>(XML_GetCurrentByteCount(st->parser));
    XML_StopParser(st->parser, XML_FALSE);
  }
}

void XMLCALL OnText(void* ud, const XML_Char* s, int len) {
  auto* st = static_cast<ReadState*>(ud);
  if (st->skipDepth == 0 && !st->stack.empty()) {
    st->stack.back()->mutable_text().append(s, static_cast<size_t>(len));
  }
}

bool EqualsIgnoreCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char cb = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

void XMLCALL OnXmlDecl(void* ud, const XML_Char*, const XML_Char* encoding, int) {
  auto* st = static_cast<ReadState*>(ud);
  if (encoding != nullptr && !EqualsIgnoreCase(encoding, "UTF-8")) {
    st->Refuse(std::string("encoding is not UTF-8: ") + encoding);
  }
}

// Entities are never expanded: a declaration of any kind ends the reading
// before its value could be used (this is what keeps entity bombs and
// external entities out).
void XMLCALL OnEntityDecl(void* ud, const XML_Char* name, int, const XML_Char*, int,
                          const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<ReadState*>(ud)->Refuse(std::string("entity declared: ") + name);
}

void XMLCALL OnSkippedEntity(void* ud, const XML_Char* name, int) {
  static_cast<ReadState*>(ud)->Refuse(std::string("entity used: ") + name);
}

// True when only what XML allows after the root follows it: white space,
// comments and processing instructions; and the line-break signs that a
// dialect's line pass puts after a line of white space.
bool OnlyMiscAfterRoot(std::string_view rest) {
  constexpr std::string_view kSign = "\xE2\x86\xB5";
  size_t i = 0;
  while (i < rest.size()) {
    char c = rest[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (rest.compare(i, kSign.size(), kSign) == 0) {
      i += kSign.size();
    } else if (StartsWith(rest, i, "<!--")) {
      size_t e = rest.find("-->", i + 4);
      if (e == std::string_view::npos) return false;
      i = e + 3;
    } else if (StartsWith(rest, i, "<?")) {
      size_t e = rest.find("?>", i + 2);
      if (e == std::string_view::npos) return false;
      i = e + 2;
    } else {
      return false;
    }
  }
  return true;
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

Result<Element> Read(const Schema& schema, std::string_view xml) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return Fail("out of memory");
  ReadState st;
  st.parser = parser.get();
  st.schema = &schema;
  XML_SetUserData(parser.get(), &st);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetXmlDeclHandler(parser.get(), OnXmlDecl);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
  XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  Prolog prolog = SplitProlog(xml);
  std::string_view body = xml.substr(prolog.rootAt);

  auto feed = [&](std::string_view part, bool last) -> bool {
    // Expat takes an int length: feed large inputs in pieces.
    constexpr size_t kChunk = size_t{1} << 30;
    do {
      size_t len = part.size() < kChunk ? part.size() : kChunk;
      bool final = last && len == part.size();
      if (XML_Parse(parser.get(), part.data(), static_cast<int>(len), final) != XML_STATUS_OK) {
        return false;
      }
      part.remove_prefix(len);
    } while (!part.empty());
    return true;
  };

  bool ok = feed(prolog.markup, false) && feed(body, true);
  if (st.rootClosed && st.error.empty()) {
    size_t at = st.rootEnd >= prolog.markup.size() ? st.rootEnd - prolog.markup.size() : 0;
    if (at > body.size() || !OnlyMiscAfterRoot(body.substr(at))) {
      return Fail("not well-formed XML: markup after the root element");
    }
    return std::move(*st.root);
  }
  if (!st.error.empty()) return Fail(st.error);
  if (!ok) {
    XML_Error code = XML_GetErrorCode(parser.get());
    return Fail(std::string("not well-formed XML: ") + XML_ErrorString(code) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(parser.get())));
  }
  return Fail("no root element");
}

// ---------------------------------------------------------------- writer ----

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not
// well-formed (overlong, surrogate, above U+10FFFF, cut short).
size_t DecodeUTF8(std::string_view s, size_t i, char32_t* cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  size_t left = s.size() - i;
  auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return 0;
    *cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    char32_t v = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    char32_t v =
        ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    if (v < 0x10000 || v > 0x10FFFF) return 0;
    *cp = v;
    return 4;
  }
  return 0;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void Indent(std::string& out, size_t depth) { out.append(depth * 2, ' '); }

void WriteElement(std::string& out, const ElementType& type, const Element* el, size_t depth) {
  if (depth > 0) out.push_back('\n');
  Indent(out, depth);
  out.push_back('<');
  out.append(type.name);
  for (size_t a = 0; a < type.attributes.size(); ++a) {
    out.push_back(' ');
    out.append(type.attributes[a]);
    out.append("=\"");
    if (el != nullptr) AppendEscaped(out, el->attr_at(a));
    out.push_back('"');
  }
  out.push_back('>');
  if (el != nullptr) AppendEscaped(out, el->text());
  bool wroteChild = false;
  for (size_t c = 0; c < type.children.size(); ++c) {
    const ElementType::Child& spec = type.children[c];
    const Slot* slot = el != nullptr ? &el->slot(c) : nullptr;
    if (spec.list) {
      if (slot == nullptr) continue;
      for (const Element& entry : *slot) {
        WriteElement(out, *spec.type, &entry, depth + 1);
        wroteChild = true;
      }
    } else {
      const Element* only = (slot != nullptr && !slot->empty()) ? &slot->front() : nullptr;
      WriteElement(out, *spec.type, only, depth + 1);
      wroteChild = true;
    }
  }
  if (wroteChild) {
    out.push_back('\n');
    Indent(out, depth);
  }
  out.append("</");
  out.append(type.name);
  out.push_back('>');
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  const size_t n = text.size();
  auto flush = [&](size_t upto) { out.append(text.data() + run, upto - run); };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '\'' && c != '"') {
      ++i;
      continue;
    }
    const char* esc = nullptr;
    switch (c) {
      case '&':
        esc = "&amp;";
        break;
      case '<':
        esc = "&lt;";
        break;
      case '>':
        esc = "&gt;";
        break;
      case '\'':
        esc = "&#39;";
        break;
      case '"':
        esc = "&#34;";
        break;
      case '\t':
        esc = "&#x9;";
        break;
      case '\n':
        esc = "&#xA;";
        break;
      case '\r':
        esc = "&#xD;";
        break;
      default:
        break;
    }
    if (esc != nullptr) {
      flush(i);
      out.append(esc);
      run = ++i;
      continue;
    }
    if (c < 0x20) {  // other control characters are not allowed in XML
      flush(i);
      out.append(kReplacement);
      run = ++i;
      continue;
    }
    char32_t cp = 0;
    size_t len = DecodeUTF8(text, i, &cp);
    if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) {
      flush(i);
      out.append(kReplacement);
      i += len == 0 ? 1 : len;
      run = i;
      continue;
    }
    i += len;
  }
  flush(n);
}

namespace {

// The size of the written record before escaping: one allocation for the
// output instead of a chain of growing copies (large documents run to many MB).
size_t EstimateSize(const ElementType& type, const Element* el, size_t depth) {
  size_t n = depth * 4 + type.name.size() * 2 + 6;
  for (size_t a = 0; a < type.attributes.size(); ++a) {
    n += type.attributes[a].size() + 4 + (el != nullptr ? el->attr_at(a).size() : 0);
  }
  if (el != nullptr) n += el->text().size();
  for (size_t c = 0; c < type.children.size(); ++c) {
    const ElementType::Child& spec = type.children[c];
    const Slot* slot = el != nullptr ? &el->slot(c) : nullptr;
    if (spec.list) {
      if (slot == nullptr) continue;
      for (const Element& entry : *slot) n += EstimateSize(*spec.type, &entry, depth + 1);
    } else {
      const Element* only = (slot != nullptr && !slot->empty()) ? &slot->front() : nullptr;
      n += EstimateSize(*spec.type, only, depth + 1);
    }
  }
  return n;
}

}  // namespace

std::string Write(const Element& root) {
  std::string out;
  size_t estimate = EstimateSize(root.type(), &root, 0);
  out.reserve(estimate + estimate / 16);
  WriteElement(out, root.type(), &root, 0);
  return out;
}

// ------------------------------------------------------------ line helpers ----

namespace {

size_t WhiteSpaceLenAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  size_t left = s.size() - i;
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left >= 3) {
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && b(1) == 0x80 &&
        ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
      return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  }
  return 0;
}

}  // namespace

bool StartsWithWhiteSpace(std::string_view text, size_t* len) {
  size_t l = text.empty() ? 0 : WhiteSpaceLenAt(text, 0);
  if (len != nullptr) *len = l;
  return l > 0;
}

bool EndsWithWhiteSpace(std::string_view text, size_t* len) {
  size_t n = text.size();
  for (size_t k = 1; k <= 3 && k <= n; ++k) {
    if (WhiteSpaceLenAt(text, n - k) == k) {
      if (len != nullptr) *len = k;
      return true;
    }
  }
  if (len != nullptr) *len = 0;
  return false;
}

std::string_view TrimWhiteSpace(std::string_view line) {
  size_t len = 0;
  while (StartsWithWhiteSpace(line, &len)) line.remove_prefix(len);
  while (EndsWithWhiteSpace(line, &len)) line.remove_suffix(len);
  return line;
}

void AppendJoinedLine(std::string& out, std::string_view line) {
  size_t len = 0;
  while (StartsWithWhiteSpace(line, &len)) line.remove_prefix(len);
  size_t keep = line.size();
  while (EndsWithWhiteSpace(line.substr(0, keep), &len)) keep -= len;
  out.append(line.substr(0, keep));
  for (size_t i = keep; i < line.size();) {
    char32_t cp = 0;
    size_t n = DecodeUTF8(line, i, &cp);
    char ref[16];
    int w = std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(cp));
    out.append(ref, static_cast<size_t>(w));
    i += n;
  }
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  while (at != std::string::npos) {
    out.append(s, last, at - last);
    out.append(to);
    last = at + from.size();
    at = s.find(from, last);
  }
  out.append(s, last, std::string::npos);
  s.swap(out);
}

std::string LineEndsTo(std::string_view text, std::string_view sign) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out.append(sign);
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.append(sign);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace xmlRecord
