// What both XML dialects find in a document: the counted captions, each with
// its text as sent for checking, the places of the text in the document, and
// where it plays. The readers batch the texts, the caption places list the
// places, and the writer replaces the texts of the edited captions in a copy
// of the document (xml_save.h).
//
// Pure data and a small helper; any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "formats/xml_reader.h"
#include "result.h"

namespace formats {

struct XmlCaption {
  // As the page sees it: references decoded, each line end (CR LF, LF, CR)
  // as the line-break sign.
  std::string text;
  // Where the caption's text lies in the document, in document order: the
  // character data of its runs (Final Cut) or of its value (Premiere), and
  // an empty place at the start of a run or value that holds none. A changed
  // caption's new text goes into the first, and the others are emptied, so
  // that the copy reads back to exactly the new text.
  std::vector<xmlReader::Range> pieces;
  // Final Cut: the title's offset; Premiere: the generator item's start and
  // end; empty where the document gives none.
  std::string start;
  std::string end;
};

// Gets each counted caption in document order; the caption is only valid
// during the call.
using XmlCaptionSink = std::function<void(const XmlCaption&)>;

// Finds the counted captions of a decoded document and hands them to the
// sink; fails when the document is refused (the sink may have been called).
using XmlCaptionFinder = Result<void> (*)(std::string_view text, const XmlCaptionSink& sink);

// Captions that may nest (a title connected to a title) are counted in the
// order they start, yet are known only once they end: each gets a slot when
// it starts, and the sink gets the counted ones in slot order as soon as
// every earlier slot is closed.
class XmlCaptionQueue {
 public:
  explicit XmlCaptionQueue(const XmlCaptionSink& sink) : sink_(sink) {}
  // A new slot; its id.
  size_t Open() {
    slots_.emplace_back();
    return next_++;
  }
  // The id the next Open will give.
  size_t next() const { return next_; }
  // The caption of an open slot.
  XmlCaption& at(size_t id) { return slots_[id - first_].caption; }
  bool closed(size_t id) const { return id < first_ || slots_[id - first_].closed; }
  // Closes the slot; a counted caption goes to the sink once it is its turn.
  // Closing a closed slot does nothing.
  void Close(size_t id, bool counted) {
    if (closed(id)) return;
    Slot& s = slots_[id - first_];
    s.closed = true;
    s.counted = counted;
    while (!slots_.empty() && slots_.front().closed) {
      if (slots_.front().counted) sink_(slots_.front().caption);
      slots_.pop_front();
      ++first_;
    }
  }

 private:
  struct Slot {
    XmlCaption caption;
    bool closed = false;
    bool counted = false;
  };
  const XmlCaptionSink& sink_;
  std::deque<Slot> slots_;
  size_t first_ = 0;
  size_t next_ = 0;
};

// Notes where a piece of character data of a caption lies: a piece that
// continues the last one (of the same run or value, whose pieces begin at
// `since`) lengthens it.
inline void AddPiece(std::vector<xmlReader::Range>& pieces, size_t since, xmlReader::Range source) {
  if (pieces.size() > since && pieces.back().end == source.begin) {
    pieces.back().end = source.end;
  } else {
    pieces.push_back(source);
  }
}

// Every line end (CR LF, LF, CR) of `text` from `from` on becomes the
// line-break sign.
void LineEndsToSign(std::string& text, size_t from = 0);

// The largest caption the readers take: a longer one refuses the document.
inline constexpr size_t kMaxCaptionBytes = size_t{0xFFFFFFFF};

}  // namespace formats
