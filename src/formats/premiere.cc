/*
 * Turns the events of one pass over an XML document into captions, using a handler that keeps a
 * stack of the open elements and reserves a queue slot for a caption when its parameter opens.
 * Text gathers in the slot while a value is open. A parameter that does not count gives its slot
 * up when it closes; the others wait for the enclosing item to end, since the item's start and end
 * may stand after them. Reading, listing places and saving all go through FindCaptions, so the
 * three agree on which captions count and in what order.
 */
#include "formats/premiere.h"

#include <cstdint>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/caption_places.h"

namespace premiereParser {

namespace {

using xmlReader::Range;

// Blank or empty input gives an empty view; otherwise the result points into `s`. In "  str1\n"
// the first kept byte is at 2 and the last at 5, so 5 - 2 + 1 = 4 bytes stay.
std::string_view TrimAscii(std::string_view s) {
  const char* blank = " \t\r\n";
  size_t b = s.find_first_not_of(blank);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blank) - b + 1);
}

class Walk : public xmlReader::Handler {
 public:
  explicit Walk(const formats::XmlCaptionSink& sink) : queue_(sink) {}

  void Start(std::string_view name, const char* const* atts, Range tag) override {
    (void)atts;
    const Kind parent = frames_.empty() ? kOther : frames_.back().kind;
    Kind kind = kOther;
    if (name == "video") {
      kind = kVideo;
    } else if (name == "track" && parent == kVideo) {
      kind = kTrack;
    } else if (name == "generatoritem" && parent == kTrack) {
      kind = kGenerator;
      items_.push_back({queue_.next(), {}, {}});
    } else if (name == "effect" && parent == kGenerator) {
      kind = kEffect;
    } else if (name == "parameter" && parent == kEffect) {
      kind = kParameter;
      params_.push_back({queue_.Open(), {}, false});
    } else if (name == "parameterid" && parent == kParameter) {
      kind = kParameterId;
      params_.back().id.clear();
    } else if (name == "value" && parent == kParameter) {
      // Of several values, the last one is the parameter's.
      kind = kValue;
      formats::XmlCaption& c = queue_.at(params_.back().caption);
      c.text.clear();
      c.pieces.clear();
    } else if (name == "start" && parent == kGenerator) {
      kind = kStart;
      items_.back().start.clear();
    } else if (name == "end" && parent == kGenerator) {
      kind = kEnd;
      items_.back().end.clear();
    }
    frames_.push_back({kind, tag});
  }

  void End(Range tag) override {
    // A copy, because pop_back ends the stored frame's life and its start tag is still compared
    // below.
    const Frame f = frames_.back();
    frames_.pop_back();
    switch (f.kind) {
      case kValue: {
        formats::XmlCaption& c = queue_.at(params_.back().caption);
        // A value without text still takes a new text at its start, unless
        // it is an empty-element tag, which has no inside.
        if (c.pieces.empty() && !(tag == f.tag)) c.pieces.push_back({f.tag.end, f.tag.end});
        // Line ends are white space: a value of line ends alone shows nothing.
        params_.back().visible = !formats::IsBlankCaption(c.text);
        formats::LineEndsToSign(c.text);
        break;
      }
      case kParameter: {
        const Param& p = params_.back();
        // Decided now; given out once the item's place is known.
        if (!(p.visible && IsTextParameterId(TrimAscii(p.id)))) {
          queue_.Close(p.caption, false);
        }
        params_.pop_back();
        break;
      }
      case kGenerator: {
        const Item& item = items_.back();
        // The slots opened since the item began are its own or a nested item's, and those already
        // closed are passed over. With slots 4 to 6 opened and 5 given up, 4 and 6 get this item's
        // start and end.
        for (size_t id = item.firstCaption; id < queue_.next(); ++id) {
          if (queue_.closed(id)) continue;
          formats::XmlCaption& c = queue_.at(id);
          c.start = TrimAscii(item.start);
          c.end = TrimAscii(item.end);
          queue_.Close(id, true);
        }
        items_.pop_back();
        break;
      }
      default:
        break;
    }
  }

  void Text(std::string_view data, Range source) override {
    if (frames_.empty()) return;
    switch (frames_.back().kind) {
      case kValue: {
        formats::XmlCaption& c = queue_.at(params_.back().caption);
        c.text.append(data);
        formats::AddPiece(c.pieces, 0, source);
        // Never reset: an oversized value fails the document even if a later value replaces it or
        // the parameter's id does not count. Reading goes on, and FindCaptions reports the failure
        // after the walk.
        if (c.text.size() > formats::kMaxCaptionBytes) failed_ = true;
        break;
      }
      case kParameterId:
        params_.back().id.append(data);
        break;
      case kStart:
        items_.back().start.append(data);
        break;
      case kEnd:
        items_.back().end.append(data);
        break;
      default:
        break;
    }
  }

  bool failed() const { return failed_; }

 private:
  // Only `video` is recognised under any parent. Each of the other named kinds needs its own
  // direct parent, so an unlisted element between a track and an item hides that item.
  enum Kind : uint8_t {
    kOther,
    kVideo,
    kTrack,
    kGenerator,
    kEffect,
    kParameter,
    kParameterId,
    kValue,
    kStart,
    kEnd,
  };
  struct Frame {
    Kind kind;
    Range tag;  // its start tag
  };
  struct Item {
    size_t firstCaption;  // the slot of its first parameter
    std::string start, end;
  };
  struct Param {
    size_t caption;  // its slot
    std::string id;
    bool visible;  // its (last) value shows some text
  };
  formats::XmlCaptionQueue queue_;
  std::vector<Frame> frames_;
  std::vector<Item> items_;
  std::vector<Param> params_;
  bool failed_ = false;
};

}  // namespace

// The bare prefix passes because the loop then has nothing to look at; "str12" passes too, while
// "str1a" and "Str1" do not.
bool IsTextParameterId(std::string_view id) {
  if (id.substr(0, 3) != "str") return false;
  for (char c : id.substr(3)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Result<void> FindCaptions(std::string_view text, const formats::XmlCaptionSink& sink) {
  Walk walk(sink);
  Result<void> read = xmlReader::Walk(text, "xmeml", walk);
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

// The editor writes a line break in a title as a carriage return reference.
const formats::XmlDialect kDialect{FindCaptions, /*lineBreak=*/"&#13;"};

formats::SaveReply SaveData(const std::string& payload, const std::string& uploadName,
                            const std::string& outputName) {
  return formats::SaveXmlCopy(kDialect, payload, uploadName, outputName);
}

}  // namespace premiereParser
