#include "formats/premiere.h"

#include "formats/batching.h"
#include "formats/caption_places.h"
#include "formats/xml_save.h"

namespace premiereParser {

using xmlRecord::Element;

const xmlRecord::Schema& premiereXML() {
  // Keys after "#" tell apart elements of one name in different places.
  static const xmlRecord::Schema schema(
      "xmeml",
      {
          {"xmeml", {"version"}, {"sequence"}},
          {"sequence", {"id"}, {"name", "duration", "rate", "media#sequence"}},
          {"rate", {}, {"timebase", "ntsc"}},
          {"media#sequence", {}, {"video#sequence", "audio#sequence"}},
          {"video#sequence", {}, {"format", "track#video[]"}},
          {"format", {}, {"samplecharacteristics"}},
          {"samplecharacteristics",
           {},
           {"width", "height", "anamorphic", "pixelaspectratio", "fielddominance"}},
          {"track#video", {}, {"clipitem#video[]", "generatoritem[]"}},
          {"clipitem#video",
           {},
           {"name", "enabled", "rate", "in", "out", "start", "end", "file#video", "link[]"}},
          {"file#video", {"id"}, {"name", "pathurl", "media#file"}},
          {"media#file", {}, {"video#file", "audio#file"}},
          {"video#file", {}, {"samplecharacteristics"}},
          {"audio#file", {}, {"in", "out", "channelcount", "duration"}},
          {"link", {}, {"mediatype", "trackindex", "clipindex", "groupindex"}},
          {"generatoritem",
           {"id"},
           {"name", "duration", "rate", "start", "end", "in", "out", "enabled", "anamorphic",
            "alphatype", "masterclipid", "effect", "sourcetrack#generator"}},
          {"effect",
           {},
           {"name", "effectid", "effectcategory", "effecttype", "mediatype", "parameter[]"}},
          {"parameter",
           {},
           {"parameterid", "name", "value#parameter", "valuemin", "valuemax", "valuelist"}},
          {"value#parameter", {}, {"horiz", "vert", "alpha", "red", "green", "blue"}},
          {"valuelist", {}, {"valueentry[]"}},
          {"valueentry", {}, {"name", "value"}},
          {"sourcetrack#generator", {}, {"mediatype"}},
          {"audio#sequence", {}, {"in", "out", "channelcount", "duration", "track#audio[]"}},
          {"track#audio", {}, {"clipitem#audio[]"}},
          {"clipitem#audio",
           {},
           {"name", "enabled", "in", "out", "start", "end", "file#audio", "sourcetrack#audio"}},
          {"file#audio", {"id"}, {}},
          {"sourcetrack#audio", {}, {"mediatype", "trackindex"}},
      });
  return schema;
}

namespace {

// The part of the record on the way to the title parameters, all that the
// reader needs: the same captions as the whole record gives (every element on
// the way keeps its record rules), without holding the rest of a large export.
const xmlRecord::Schema& titlesXML() {
  static const xmlRecord::Schema schema(
      "xmeml", {
                   {"xmeml", {}, {"sequence"}},
                   {"sequence", {}, {"media#sequence"}},
                   {"media#sequence", {}, {"video#sequence"}},
                   {"video#sequence", {}, {"track#video[]"}},
                   {"track#video", {}, {"generatoritem[]"}},
                   {"generatoritem", {}, {"effect"}},
                   {"effect", {}, {"parameter[]"}},
                   {"parameter", {}, {"parameterid", "name", "value#parameter"}},
                   {"value#parameter", {}, {}},
               });
  return schema;
}

constexpr std::string_view kValueTag = "<value>";

std::string_view TextOf(const Element* el) {
  return el == nullptr ? std::string_view() : el->text();
}

// The `value` elements of the counted title parameters, in order; with
// `items`, also the generator item of each.
std::vector<const Element*> TitleValues(const Element& doc,
                                        std::vector<const Element*>* items = nullptr) {
  std::vector<const Element*> out;
  const Element* sequence = doc.child("sequence");
  const Element* media = sequence ? sequence->child("media") : nullptr;
  const Element* video = media ? media->child("video") : nullptr;
  if (video == nullptr) return out;
  for (const Element& track : video->list("track")) {
    for (const Element& item : track.list("generatoritem")) {
      const Element* effect = item.child("effect");
      if (effect == nullptr) continue;
      for (const Element& param : effect->list("parameter")) {
        if (TextOf(param.child("parameterid")) != "str" || TextOf(param.child("name")) != "Text") {
          continue;
        }
        const Element* value = param.child("value");
        if (value == nullptr || formats::IsBlankCaption(value->text())) continue;
        out.push_back(value);
        if (items != nullptr) items->push_back(&item);
      }
    }
  }
  return out;
}

// One line of the indentation pass: trimmed; on a line holding "<value>",
// "&#13;" becomes the line-break sign (neither is White_Space, so trimming
// first changes nothing).
void AppendIndentPiece(std::string& out, std::string_view line) {
  line = xmlRecord::TrimWhiteSpace(line);
  size_t ref = line.find("&#13;");
  if (ref == std::string_view::npos || line.find(kValueTag) == std::string_view::npos) {
    out.append(line);
    return;
  }
  size_t last = 0;
  while (ref != std::string_view::npos) {
    out.append(line.substr(last, ref - last));
    out.append(formats::kLineBreakSign);
    last = ref + 5;
    ref = line.find("&#13;", last);
  }
  out.append(line.substr(last));
}

}  // namespace

std::string RemoveXMLIndent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  xmlRecord::ForEachLine(text, [&](std::string_view line) { AppendIndentPiece(out, line); });
  return out;
}

void AppendCopyLine(std::string& out, std::string_view line) {
  if (line.find(kValueTag) == std::string_view::npos) {
    xmlRecord::AppendJoinedLine(out, line);
    return;
  }
  // A `value` carries no attributes: everything after its tag is text, in
  // which the literal quote characters are safe; "&amp;", "&lt;" and
  // "&gt;" stay escaped.
  thread_local std::string work;
  work.assign(line);
  xmlRecord::ReplaceAll(work, formats::kLineBreakSign, "&#13;");
  xmlRecord::ReplaceAll(work, "&#39;", "'");
  xmlRecord::ReplaceAll(work, "&#34;", "\"");
  xmlRecord::AppendJoinedLine(out, work);
}

std::string ReplaceXMLSpecialCharacter(std::string_view serialised) {
  std::string out;
  out.reserve(serialised.size());
  xmlRecord::ForEachLine(serialised, [&](std::string_view line) { AppendCopyLine(out, line); });
  return out;
}

Result<xmlRecord::Document> ReadDocument(std::string_view text) {
  return xmlRecord::ReadLinePass(premiereXML(), text, AppendIndentPiece);
}

std::vector<std::string> Captions(const Element& doc) {
  std::vector<std::string> out;
  for (const Element* value : TitleValues(doc)) {
    out.push_back(xmlRecord::LineEndsTo(value->text(), formats::kLineBreakSign));
  }
  return out;
}

void PutCaptions(xmlRecord::Document& doc, const std::vector<std::string>& values) {
  std::vector<const Element*> targets = TitleValues(doc);
  for (size_t i = 0; i < targets.size() && i < values.size(); ++i) {
    doc.SetText(*targets[i], values[i]);
  }
}

int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  Result<xmlRecord::Document> doc = xmlRecord::ReadLinePass(titlesXML(), text, AppendIndentPiece);
  if (!doc) return 0;
  return formats::BatchAndStart(Captions(*doc), uploadName, setup, std::move(progress));
}

std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text) {
  Result<xmlRecord::Document> doc = ReadDocument(text);
  if (!doc) return {};
  std::vector<const Element*> items;
  TitleValues(*doc, &items);
  std::vector<formats::CaptionPlace> places;
  for (const Element* item : items) {
    places.push_back(formats::CaptionPlace{static_cast<int64_t>(places.size()) + 1,
                                           std::string(TextOf(item->child("start"))),
                                           std::string(TextOf(item->child("end")))});
  }
  return places;
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  static const formats::XmlDialect dialect{ReadDocument, PutCaptions, AppendCopyLine,
                                           /*printSerialised=*/false};
  return formats::SaveXmlCopy(dialect, payload, uploadName, outputName);
}

}  // namespace premiereParser
