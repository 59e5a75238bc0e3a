#include "formats/xml_reader.h"

#include <expat.h>

#include <cstdint>
#include <memory>
#include <string>

namespace xmlReader {

namespace {

bool StartsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

// Expat refuses character data (a U+FEFF, stray text) between the markup of
// the prolog, which real documents may carry. Keeps the prolog's markup, drops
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

bool EqualsIgnoreCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char cb = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct Walker {
  XML_Parser parser = nullptr;
  Handler* handler = nullptr;
  std::string_view root;
  // Expat counts bytes of what it was fed: the prolog's markup, then the
  // text from the root on. Places in the text are `shift` further on.
  int64_t shift = 0;
  size_t depth = 0;
  bool rootSeen = false;
  std::string error;
  Range lastStart;
  // A CDATA section's text is handed on whole at its end.
  bool inCdata = false;
  size_t cdataBegin = 0;
  std::string cdata;

  void Refuse(std::string why) {
    if (error.empty()) error = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  Range Event() const {
    int64_t at = static_cast<int64_t>(XML_GetCurrentByteIndex(parser)) + shift;
    int64_t count = XML_GetCurrentByteCount(parser);
    if (at < 0) at = 0;  // in the prolog, which holds no element of the root
    return {static_cast<size_t>(at), static_cast<size_t>(at + count)};
  }

  static void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* w = static_cast<Walker*>(ud);
    // Expat may still report an element after the reading was refused.
    if (!w->error.empty()) return;
    if (!w->rootSeen) {
      w->rootSeen = true;
      if (w->root != name) {
        w->Refuse("root element is not " + std::string(w->root));
        return;
      }
    }
    ++w->depth;
    w->lastStart = w->Event();
    w->handler->Start(name, atts, w->lastStart);
  }

  static void XMLCALL OnEnd(void* ud, const XML_Char*) {
    auto* w = static_cast<Walker*>(ud);
    if (!w->error.empty() || w->depth == 0) return;
    --w->depth;
    Range tag = w->Event();
    // The end of an empty-element tag is reported with no bytes of its own.
    if (tag.begin == tag.end) tag = w->lastStart;
    w->handler->End(tag);
  }

  static void XMLCALL OnText(void* ud, const XML_Char* s, int len) {
    auto* w = static_cast<Walker*>(ud);
    if (!w->error.empty() || w->depth == 0) return;
    if (w->inCdata) {
      if (w->cdata.size() + static_cast<size_t>(len) >= UINT32_MAX) {
        w->Refuse("text too long");
        return;
      }
      w->cdata.append(s, static_cast<size_t>(len));
      return;
    }
    w->handler->Text(std::string_view(s, static_cast<size_t>(len)), w->Event());
  }

  static void XMLCALL OnCdataStart(void* ud) {
    auto* w = static_cast<Walker*>(ud);
    w->inCdata = true;
    w->cdata.clear();
    w->cdataBegin = w->Event().begin;
  }

  static void XMLCALL OnCdataEnd(void* ud) {
    auto* w = static_cast<Walker*>(ud);
    w->inCdata = false;
    if (!w->error.empty() || w->depth == 0) return;
    w->handler->Text(w->cdata, Range{w->cdataBegin, w->Event().end});
  }

  static void XMLCALL OnXmlDecl(void* ud, const XML_Char*, const XML_Char* encoding, int) {
    auto* w = static_cast<Walker*>(ud);
    if (encoding != nullptr && !EqualsIgnoreCase(encoding, "UTF-8")) {
      w->Refuse(std::string("encoding is not UTF-8: ") + encoding);
    }
  }

  // Entities are never expanded: a declaration of any kind ends the reading
  // before its value could be used (this is what keeps entity bombs and
  // external entities out).
  static void XMLCALL OnEntityDecl(void* ud, const XML_Char* name, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
    static_cast<Walker*>(ud)->Refuse(std::string("entity declared: ") + name);
  }

  static void XMLCALL OnSkippedEntity(void* ud, const XML_Char* name, int) {
    static_cast<Walker*>(ud)->Refuse(std::string("entity used: ") + name);
  }
};

}  // namespace

std::string_view Attribute(const char* const* atts, std::string_view name) {
  for (size_t k = 0; atts[k] != nullptr; k += 2) {
    if (name == atts[k]) return atts[k + 1];
  }
  return {};
}

Result<void> Walk(std::string_view text, std::string_view root, Handler& handler) {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> owner(XML_ParserCreate("UTF-8"));
  if (!owner) return Fail("out of memory");
  Walker w;
  w.parser = owner.get();
  w.handler = &handler;
  w.root = root;
  XML_Parser p = w.parser;
  XML_SetUserData(p, &w);
  XML_SetElementHandler(p, Walker::OnStart, Walker::OnEnd);
  XML_SetCharacterDataHandler(p, Walker::OnText);
  XML_SetCdataSectionHandler(p, Walker::OnCdataStart, Walker::OnCdataEnd);
  XML_SetXmlDeclHandler(p, Walker::OnXmlDecl);
  XML_SetEntityDeclHandler(p, Walker::OnEntityDecl);
  XML_SetSkippedEntityHandler(p, Walker::OnSkippedEntity);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

  Prolog prolog = SplitProlog(text);
  w.shift = static_cast<int64_t>(prolog.rootAt) - static_cast<int64_t>(prolog.markup.size());
  bool ok = XML_Parse(p, prolog.markup.data(), static_cast<int>(prolog.markup.size()), XML_FALSE) ==
            XML_STATUS_OK;
  std::string().swap(prolog.markup);
  // Expat copies what it is given into a buffer of its own before parsing
  // it: small pieces keep that buffer small (a whole document would be held
  // twice).
  constexpr size_t kPiece = size_t{1} << 18;
  std::string_view rest = text.substr(prolog.rootAt);
  while (ok) {
    size_t len = rest.size() < kPiece ? rest.size() : kPiece;
    bool last = len == rest.size();
    ok = XML_Parse(p, rest.data(), static_cast<int>(len), last ? XML_TRUE : XML_FALSE) ==
         XML_STATUS_OK;
    rest.remove_prefix(len);
    if (last) break;
  }
  if (!w.error.empty()) return Fail(w.error);
  if (!ok) {
    XML_Error code = XML_GetErrorCode(p);
    return Fail(std::string("not well-formed XML: ") + XML_ErrorString(code) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(p)));
  }
  if (!w.rootSeen) return Fail("no root element");
  return {};
}

}  // namespace xmlReader
