#include "formats/finalcut.h"

#include <string>
#include <utility>
#include <vector>

#include "formats/batching.h"
#include "formats/caption_places.h"
#include "formats/xml_save.h"

namespace finalcutParser {

using xmlRecord::Element;

const xmlRecord::Schema& finalcutXMLObj() {
  // Keys after "#" tell apart elements of one name in different places.
  static const xmlRecord::Schema schema(
      "fcpxml",
      {
          {"fcpxml", {"version"}, {"import-options", "resources", "library"}},
          {"import-options", {}, {"option"}},
          {"option", {"value", "key"}, {}},
          {"resources", {}, {"format", "asset", "effect"}},
          {"format", {"id", "frameDuration", "width", "height"}, {}},
          {"asset", {"id", "src", "format", "duration", "name", "hasAudio", "hasVideo"}, {}},
          {"effect", {"id", "name", "uid"}, {}},
          {"library", {}, {"event"}},
          {"event", {}, {"project"}},
          {"project", {"name"}, {"sequence"}},
          {"sequence", {"duration", "format", "tcStart"}, {"spine"}},
          {"spine", {}, {"asset-clip[]"}},
          // Every title of a clip is kept, so that none is lost from the copy;
          // the last one with a text is the clip's caption.
          {"asset-clip", {"name", "start", "offset", "duration", "ref"}, {"title[]"}},
          {"title",
           {"lane", "name", "ref", "offset", "start", "duration"},
           {"text", "text-style-def"}},
          {"text", {}, {"text-style#run[]"}},
          {"text-style#run", {"ref"}, {}},
          {"text-style-def", {"id"}, {"text-style#def"}},
          {"text-style#def",
           {"alignment", "fontColor", "font", "fontSize", "lineSpacing", "baseline", "strokeColor",
            "strokeWidth"},
           {}},
      });
  return schema;
}

namespace {

// The text of a title is its styled runs' texts in order, a line end in
// each becoming the line-break sign.
std::string RunsText(const Element& text) {
  std::string out;
  for (const Element& run : text.list("text-style")) {
    out.append(xmlRecord::LineEndsTo(run.text(), formats::kLineBreakSign));
  }
  return out;
}

// The `text` elements of the counted captions, in order, with their captions;
// with `titles`, also the title of each.
std::vector<std::pair<const Element*, std::string>> TitleTexts(
    const Element& doc, std::vector<const Element*>* titles = nullptr) {
  std::vector<std::pair<const Element*, std::string>> out;
  const Element* el = &doc;
  for (const char* name : {"library", "event", "project", "sequence", "spine"}) {
    el = el->child(name);
    if (el == nullptr) return out;
  }
  for (const Element& clip : el->list("asset-clip")) {
    const Element* text = nullptr;
    const Element* owner = nullptr;
    for (const Element& title : clip.list("title")) {
      if (const Element* t = title.child("text")) {
        text = t;
        owner = &title;
      }
    }
    if (text == nullptr) continue;
    // Blank as read: a text of line breaks only is a caption.
    std::string caption = RunsText(*text);
    if (text->list("text-style").empty() || formats::IsBlankCaption(caption)) continue;
    out.emplace_back(text, std::move(caption));
    if (titles != nullptr) titles->push_back(owner);
  }
  return out;
}

// True for the line of a styled run ("<text-style " or "<text-style>"), not
// of a style definition ("<text-style-def").
bool IsRunLine(std::string_view line) {
  size_t at = line.find("<text-style");
  if (at == std::string_view::npos) return false;
  size_t after = at + 11;
  return after < line.size() && (line[after] == ' ' || line[after] == '>');
}

// Rewrites the text of a styled run's line: the part after the start tag's
// ">" and before the end tag's "<" (text is escaped, so neither occurs in it).
void RewriteRunText(std::string& out, std::string_view line) {
  size_t open = line.find('>');
  size_t close = line.rfind('<');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
    out.append(line);
    return;
  }
  out.append(line.substr(0, open + 1));
  std::string_view text = line.substr(open + 1, close - open - 1);
  const std::string_view sign = formats::kLineBreakSign;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, sign.size(), sign) == 0) {
      // The reader marks a line that does not end in ">" and trims the next
      // one: a line feed only reads back as this break when text stands
      // before it on its line and no white space follows it.
      bool textBefore =
          i > 0 && !(i >= sign.size() && text.compare(i - sign.size(), sign.size(), sign) == 0);
      bool spaceAfter = xmlRecord::StartsWithWhiteSpace(text.substr(i + sign.size()));
      out.append(textBefore && !spaceAfter ? "\n" : "&#xA;");
      i += sign.size();
    } else if (text.compare(i, 5, "&#39;") == 0) {
      out.push_back('\'');
      i += 5;
    } else if (text.compare(i, 5, "&#34;") == 0) {
      out.push_back('"');
      i += 5;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  out.append(line.substr(close));
}

// One line of the indentation pass: a line that does not end in ">" keeps
// its end (a caption's text may end in white space) and gets the line-break
// sign; any other line is trimmed.
void AppendIndentPiece(std::string& out, std::string_view line) {
  if (!line.empty() && line.back() != '>') {
    size_t len = 0;
    while (xmlRecord::StartsWithWhiteSpace(line, &len)) line.remove_prefix(len);
    out.append(line);
    out.append(formats::kLineBreakSign);
  } else {
    out.append(xmlRecord::TrimWhiteSpace(line));
  }
}

}  // namespace

std::string RemoveXMLIndent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  xmlRecord::ForEachLine(text, [&](std::string_view line) { AppendIndentPiece(out, line); });
  return out;
}

void AppendCopyLine(std::string& out, std::string_view line) {
  if (!IsRunLine(line)) {
    xmlRecord::AppendJoinedLine(out, line);
    return;
  }
  thread_local std::string work;
  work.clear();
  RewriteRunText(work, line);
  xmlRecord::AppendJoinedLine(out, work);
}

std::string ReplaceXMLSpecialCharacter(std::string_view serialised) {
  std::string out;
  out.reserve(serialised.size());
  xmlRecord::ForEachLine(serialised, [&](std::string_view line) { AppendCopyLine(out, line); });
  return out;
}

Result<xmlRecord::Document> ReadDocument(std::string_view text) {
  return xmlRecord::ReadLinePass(finalcutXMLObj(), text, AppendIndentPiece);
}

std::vector<std::string> Captions(const Element& doc) {
  std::vector<std::string> out;
  for (auto& [text, caption] : TitleTexts(doc)) out.push_back(std::move(caption));
  return out;
}

void PutCaptions(xmlRecord::Document& doc, const std::vector<std::string>& values) {
  auto targets = TitleTexts(doc);
  for (size_t i = 0; i < targets.size() && i < values.size(); ++i) {
    // An unchanged title keeps its runs; a changed one takes the value in its
    // first run, and its other runs are emptied (their styles stay).
    if (values[i] == targets[i].second) continue;
    bool first = true;
    for (const Element& run : targets[i].first->list("text-style")) {
      doc.SetText(run, first ? std::string_view(values[i]) : std::string_view());
      first = false;
    }
  }
}

int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  Result<xmlRecord::Document> doc = ReadDocument(text);
  if (!doc) return 0;
  return formats::BatchAndStart(Captions(*doc), uploadName, setup, std::move(progress));
}

std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text) {
  Result<xmlRecord::Document> doc = ReadDocument(text);
  if (!doc) return {};
  std::vector<const Element*> titles;
  TitleTexts(*doc, &titles);
  std::vector<formats::CaptionPlace> places;
  for (const Element* title : titles) {
    places.push_back(formats::CaptionPlace{
        static_cast<int64_t>(places.size()) + 1, std::string(title->attr("offset")), {}});
  }
  return places;
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  static const formats::XmlDialect dialect{ReadDocument, PutCaptions, AppendCopyLine,
                                           /*printSerialised=*/true};
  return formats::SaveXmlCopy(dialect, payload, uploadName, outputName);
}

}  // namespace finalcutParser
