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

constexpr std::string_view kValueTag = "<value>";

const std::string& TextOf(const Element* el) {
  static const std::string kEmpty;
  return el == nullptr ? kEmpty : el->text();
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

}  // namespace

std::string RemoveXMLIndent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string work;
  xmlRecord::ForEachLine(text, [&](std::string_view line) {
    if (line.find(kValueTag) != std::string_view::npos &&
        line.find("&#13;") != std::string_view::npos) {
      work.assign(line);
      xmlRecord::ReplaceAll(work, "&#13;", formats::kLineBreakSign);
      out.append(xmlRecord::TrimWhiteSpace(work));
    } else {
      out.append(xmlRecord::TrimWhiteSpace(line));
    }
  });
  return out;
}

std::string ReplaceXMLSpecialCharacter(std::string_view serialised) {
  std::string out;
  out.reserve(serialised.size());
  std::string work;
  xmlRecord::ForEachLine(serialised, [&](std::string_view line) {
    if (line.find(kValueTag) == std::string_view::npos) {
      xmlRecord::AppendJoinedLine(out, line);
      return;
    }
    // A `value` carries no attributes: everything after its tag is text, in
    // which the literal quote characters are safe; "&amp;", "&lt;" and
    // "&gt;" stay escaped.
    work.assign(line);
    xmlRecord::ReplaceAll(work, formats::kLineBreakSign, "&#13;");
    xmlRecord::ReplaceAll(work, "&#39;", "'");
    xmlRecord::ReplaceAll(work, "&#34;", "\"");
    xmlRecord::AppendJoinedLine(out, work);
  });
  return out;
}

Result<Element> ReadDocument(std::string_view text) {
  return xmlRecord::Read(premiereXML(), RemoveXMLIndent(text));
}

std::vector<std::string> Captions(const Element& doc) {
  std::vector<std::string> out;
  for (const Element* value : TitleValues(doc)) {
    out.push_back(xmlRecord::LineEndsTo(value->text(), formats::kLineBreakSign));
  }
  return out;
}

void PutCaptions(Element& doc, const std::vector<std::string>& values) {
  std::vector<const Element*> targets = TitleValues(doc);
  for (size_t i = 0; i < targets.size() && i < values.size(); ++i) {
    // The walk only reads; the elements belong to `doc`, which is ours to change.
    const_cast<Element*>(targets[i])->set_text(values[i]);
  }
}

int64_t XMLProc(const std::string& text, const std::string& uploadName,
                const SpellCheck::JobSetup& setup, ProgressCallback progress) {
  Result<Element> doc = ReadDocument(text);
  if (!doc) return 0;
  return formats::BatchAndStart(Captions(*doc), uploadName, setup, std::move(progress));
}

std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text) {
  Result<Element> doc = ReadDocument(text);
  if (!doc) return {};
  std::vector<const Element*> items;
  TitleValues(*doc, &items);
  std::vector<formats::CaptionPlace> places;
  for (const Element* item : items) {
    places.push_back(formats::CaptionPlace{static_cast<int64_t>(places.size()) + 1,
                                           TextOf(item->child("start")),
                                           TextOf(item->child("end"))});
  }
  return places;
}

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  static const formats::XmlDialect dialect{ReadDocument, PutCaptions, ReplaceXMLSpecialCharacter,
                                           /*printSerialised=*/false};
  return formats::SaveXmlCopy(dialect, payload, uploadName, outputName);
}

}  // namespace premiereParser
