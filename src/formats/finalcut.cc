#include "formats/finalcut.h"

#include <cstdint>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/caption_places.h"
#include "formats/xml_save.h"

namespace finalcutParser {

namespace {

using xmlReader::Range;

class Walk : public xmlReader::Handler {
 public:
  explicit Walk(const formats::XmlCaptionSink& sink) : queue_(sink) {}

  void Start(std::string_view name, const char* const* atts, Range tag) override {
    const Kind parent = frames_.empty() ? kOther : frames_.back().kind;
    if (name == "title" || name == "caption") {
      size_t id = queue_.Open();
      queue_.at(id).start = xmlReader::Attribute(atts, "offset");
      frames_.push_back({kTitle, id, tag, 0, false});
    } else if (name == "text" && parent == kTitle) {
      frames_.push_back({kText, frames_.back().caption, tag, 0, false});
      parts_.emplace_back();
    } else if (name == "text-style" && parent == kText) {
      size_t id = frames_.back().caption;
      frames_.push_back({kRun, id, tag, queue_.at(id).pieces.size(), false});
    } else {
      frames_.push_back({kOther, 0, tag, 0, false});
    }
  }

  void End(Range tag) override {
    const Frame f = frames_.back();
    frames_.pop_back();
    switch (f.kind) {
      case kRun: {
        auto& pieces = queue_.at(f.caption).pieces;
        // A run without text still takes a new text at its start, unless it
        // is an empty-element tag, which has no inside.
        if (pieces.size() == f.since && !(tag == f.tag)) pieces.push_back({f.tag.end, f.tag.end});
        break;
      }
      case kText: {
        std::string& part = parts_.back();
        // Line ends are white space: a text of line ends alone shows nothing.
        if (!formats::IsBlankCaption(part)) frames_.back().visible = true;  // the title's frame
        formats::LineEndsToSign(part);
        std::string& text = queue_.at(f.caption).text;
        if (!part.empty()) {
          if (!text.empty()) text.append(formats::kLineBreakSign);
          text.append(part);
        }
        parts_.pop_back();
        if (text.size() > formats::kMaxCaptionBytes) failed_ = true;
        break;
      }
      case kTitle:
        queue_.Close(f.caption, f.visible);
        break;
      case kOther:
        break;
    }
  }

  void Text(std::string_view data, Range source) override {
    if (frames_.empty() || frames_.back().kind != kRun) return;
    const Frame& run = frames_.back();
    parts_.back().append(data);
    formats::AddPiece(queue_.at(run.caption).pieces, run.since, source);
    if (parts_.back().size() > formats::kMaxCaptionBytes) failed_ = true;
  }

  bool failed() const { return failed_; }

 private:
  enum Kind : uint8_t { kOther, kTitle, kText, kRun };
  struct Frame {
    Kind kind;
    size_t caption;  // the slot of the title the frame belongs to
    Range tag;       // its start tag
    size_t since;    // a run: where its pieces begin among the caption's
    bool visible;    // a title: some text of it shows
  };
  formats::XmlCaptionQueue queue_;
  std::vector<Frame> frames_;
  // The text of each open `text` element, as its runs give it.
  std::vector<std::string> parts_;
  bool failed_ = false;
};

}  // namespace

Result<void> FindCaptions(std::string_view text, const formats::XmlCaptionSink& sink) {
  Walk walk(sink);
  Result<void> read = xmlReader::Walk(text, "fcpxml", walk);
  if (!read) return read;
  if (walk.failed()) return Fail("text too long");
  return {};
}

Result<formats::CaptionBatches> ReadBatches(std::string_view text) {
  return formats::ReadXmlCaptions(FindCaptions, text);
}

std::vector<formats::CaptionPlace> CaptionPlaces(std::string_view text) {
  return formats::XmlCaptionPlaces(FindCaptions, text);
}

// A line break in a run is a line end as the document writes them.
const formats::XmlDialect kDialect{FindCaptions, /*lineBreak=*/nullptr};

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  return formats::SaveXmlCopy(kDialect, payload, uploadName, outputName);
}

}  // namespace finalcutParser
