// xmlReader: walks a whole XML document with expat and tells a handler, for
// every element and every piece of character data, where it lies in the text,
// so that the dialects can find their captions and the writer can replace
// exactly their texts in a copy of the document.
//
// Reading:
// - the declaration, a document type declaration (an internal subset without
//   entities included), comments, processing instructions and any character
//   data ahead of the root (a U+FEFF, stray text) are passed over; after the
//   root only white space, comments and processing instructions may follow;
// - character data comes with references decoded and line ends normalised as
//   XML prescribes, in as many pieces as expat gives; pieces that follow each
//   other in the text touch (one ends where the next begins). A CDATA section
//   comes as one piece whose place covers its markers;
// - refused: not well-formed (markup after the root included), a root of
//   another name, any entity declaration or any reference to an entity other
//   than the five predefined ones (nothing is ever expanded or fetched), a
//   declared encoding other than UTF-8, a single piece of character data of
//   4 GiB or more.
//
// Not thread-safe per walk; distinct walks may run on distinct threads.
#pragma once

#include <cstddef>
#include <string_view>

#include "result.h"

namespace xmlReader {

// Bytes [begin, end) of the text given to Walk.
struct Range {
  size_t begin = 0;
  size_t end = 0;
  bool operator==(const Range&) const = default;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // An element starts. `atts` holds name, value, name, value … and a null
  // pointer. `tag` is where its start tag lies; for an empty-element tag
  // (`<a/>`) End follows with the same place.
  virtual void Start(std::string_view name, const char* const* atts, Range tag) = 0;
  // The innermost open element ends; `tag` is where its end tag lies.
  virtual void End(Range tag) = 0;
  // Character data directly inside the innermost open element.
  virtual void Text(std::string_view data, Range source) = 0;
};

// Walks the UTF-8 document `text`, whose root element must be named `root`.
Result<void> Walk(std::string_view text, std::string_view root, Handler& handler);

// The value of the attribute `name` among `atts` (as Handler::Start gets
// them), empty when absent.
std::string_view Attribute(const char* const* atts, std::string_view name);

// True when the start tag at `tag` in `text` is an empty-element tag (`<a/>`).
inline bool IsEmptyElementTag(std::string_view text, Range tag) {
  return tag.end >= tag.begin + 2 && tag.end <= text.size() && text[tag.end - 2] == '/';
}

}  // namespace xmlReader
