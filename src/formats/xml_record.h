// xmlRecord: reads an XML document into a fixed record described by a schema
// table, and writes such a record back as indented XML.
//
// A schema is a table of rows, one per kind of element: the element's name, its
// attributes in order, and its children in order, each held once or as a list.
// Every element keeps its own direct text. A child named in a row but without a
// row of its own is a text-only element. The same element name may mean
// different things in different places (a `media` of a sequence, a `media` of a
// file): rows are keyed, and the name is the key up to an optional "#".
//
//   static const xmlRecord::Schema kSchema("root", {
//       {"root", {"version"}, {"item[]", "media#top"}},
//       {"item", {"id"}, {"name", "value"}},
//       {"media#top", {}, {"video"}},
//   });
//
// Reading (Read):
// - elements and attributes the schema does not name are skipped with all
//   their content;
// - direct text is the element's character data, concatenated, references
//   decoded and line ends normalised;
// - a held-once element that occurs again is read into the same record: its
//   direct text is replaced (even by nothing), the attributes it carries are
//   overwritten, its list children are appended;
// - declaration, document type declaration, comments, processing instructions
//   and any character data ahead of the root are ignored; after the root only
//   white space, line-break signs, comments and processing instructions may
//   follow;
// - refused: not well-formed (markup after the root included), another root,
//   any entity declaration or any reference to an entity other than the five
//   predefined ones (nothing is ever expanded or fetched), a declared encoding
//   other than UTF-8.
//
// Writing (Write): no declaration; every held-once element is written, also
// when it was absent (as a start tag followed by its end tag, never
// self-closing), every attribute is written (also empty) in schema order, list
// entries once each; one element per line indented by two spaces per level,
// its direct text after the start tag, the end tag on the same line when
// nothing was written inside, else on a line of its own; no line end before
// the first line or after the last.
//
// A Schema is immutable after construction and may be shared by any number of
// threads. A record is a Document: one arena holds its elements, texts and
// attribute values, so a large export costs a few words per element and no
// allocation per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace xmlRecord {

// One row of a schema table. Child keys ending in "[]" are lists.
struct Row {
  std::string key;
  std::vector<std::string> attributes;
  std::vector<std::string> children;
};

// The compiled form of one row.
struct ElementType {
  std::string name;
  std::vector<std::string> attributes;
  struct Child {
    std::string name;
    const ElementType* type = nullptr;
    bool list = false;
  };
  std::vector<Child> children;

  // Index into `attributes` / `children`, or -1.
  int AttributeIndex(std::string_view attr) const;
  int ChildIndex(std::string_view child) const;
};

class Schema {
 public:
  // `rootKey` names the row of the root element. A child key without a row
  // becomes a text-only element of that name.
  Schema(std::string rootKey, std::vector<Row> rows);
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  const ElementType& root() const { return *root_; }

 private:
  std::vector<std::unique_ptr<ElementType>> types_;
  const ElementType* root_ = nullptr;
};

class Element;
class Document;

// The occurrences of one child of an element, in document order: the entries
// of a list child, or the zero or one occurrence of a held-once child. A view
// into the document; valid while the document lives and is not changed.
class Slot {
 public:
  class iterator {
   public:
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using reference = const Element&;
    using pointer = const Element*;
    using iterator_category = std::forward_iterator_tag;
    iterator() = default;
    iterator(const Element* at, uint32_t index);
    const Element& operator*() const { return *at_; }
    const Element* operator->() const { return at_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    const Element* at_ = nullptr;
    uint32_t index_ = 0;
  };

  Slot() = default;
  Slot(const Element* first, uint32_t index) : first_(first), index_(index) {}
  iterator begin() const { return iterator(first_, index_); }
  iterator end() const { return iterator(); }
  bool empty() const { return begin() == end(); }
  size_t size() const;
  // Walks the entries: for tests and small lists.
  const Element& operator[](size_t i) const;
  const Element& front() const { return *begin(); }

 private:
  const Element* first_ = nullptr;
  uint32_t index_ = 0;
};

// One element of a record. Elements live in their Document's arena and are
// changed only through it. Children are kept in one chain: the held-once
// children first (at most one per kind), then the list entries in document
// order, so a held-once child is found in a few steps however long the lists.
class Element {
 public:
  const ElementType& type() const { return *type_; }

  std::string_view text() const { return {text_, textLen_}; }

  // The attribute's value; empty when absent or not in the schema.
  std::string_view attr(std::string_view name) const;
  std::string_view attr_at(size_t index) const;

  // The held-once child of that name, or nullptr when it was absent (or the
  // schema has no such child).
  const Element* child(std::string_view name) const;
  const Element* child_at(size_t index) const;

  // The entries of a list child (or the zero or one occurrence of a held-once
  // child); empty when none or not in the schema.
  Slot list(std::string_view name) const;
  Slot slot(size_t index) const { return Slot(first_child(), static_cast<uint32_t>(index)); }

  // The chain of children, for walks that need neither names nor order.
  const Element* first_child() const { return type_->children.empty() ? nullptr : links()->first; }
  const Element* next_sibling() const { return next_; }
  // This element's position among its parent's schema children.
  size_t index_in_parent() const { return index_; }

 private:
  friend class Document;
  friend class Slot;
  struct Span {
    const char* data;
    size_t size;
  };
  // The chain of children, kept only by elements of a type that has children.
  struct Links {
    Element* first = nullptr;
    Element* last = nullptr;
  };
  Element(const ElementType& type, uint32_t index) : type_(&type), index_(index) {}

  // What only some elements carry lies in the arena right after them: the
  // Links when the type has children, then a pointer to the attribute values
  // (type_->attributes.size() spans, nullptr while none is set) when it has
  // attributes. Most elements are leaves and carry neither.
  Links* links() const { return reinterpret_cast<Links*>(const_cast<Element*>(this) + 1); }
  Span** attrs() const {
    char* after = reinterpret_cast<char*>(const_cast<Element*>(this) + 1);
    return reinterpret_cast<Span**>(after + (type_->children.empty() ? 0 : sizeof(Links)));
  }

  const ElementType* type_;
  const char* text_ = nullptr;
  uint32_t textLen_ = 0;
  uint32_t index_ = 0;
  Element* next_ = nullptr;
};

// A record: its root element and the one arena that holds every element,
// text and attribute value of it. Movable, not copyable. Not thread-safe;
// distinct documents may be used on distinct threads.
class Document {
 public:
  // A record holding only an empty root of the schema.
  explicit Document(const Schema& schema);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const Element& root() const { return *root_; }
  Element& root() { return *root_; }
  operator const Element&() const { return *root_; }

  // The root's accessors, for brevity.
  std::string_view text() const { return root_->text(); }
  std::string_view attr(std::string_view name) const { return root_->attr(name); }
  const Element* child(std::string_view name) const { return root_->child(name); }
  Slot list(std::string_view name) const { return root_->list(name); }

  // Changes an element of this document; the texts are copied.
  void SetText(const Element& el, std::string_view text);
  void AppendText(const Element& el, std::string_view text);
  void SetAttr(const Element& el, std::string_view name, std::string_view value);
  void SetAttrAt(const Element& el, size_t index, std::string_view value);
  // A new entry at the end of a list child, or the held-once child (made
  // when absent). `index` is the child's position in the parent's schema row.
  Element& AddChild(const Element& parent, size_t index);
  // The same by name; nullptr when the schema has no such child.
  Element* AddChild(const Element& parent, std::string_view name);

  // Bytes held by the arena (elements, texts, attribute values).
  size_t ArenaBytes() const;

 private:
  struct Arena;
  Element* NewElement(const ElementType& type, uint32_t index);
  std::unique_ptr<Arena> arena_;
  Element* root_ = nullptr;
};

// Reads a document fed in parts, in order: the parts together are the whole
// document (a part may end anywhere, also inside a tag or a character). No
// part is kept once it has been parsed. Not thread-safe.
class Reader {
 public:
  explicit Reader(const Schema& schema);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Parses the next part. Returns false once the document is refused: later
  // parts are not looked at. After the root closes, parts are only checked
  // for what may follow the root.
  bool Feed(std::string_view part);
  // The end of the document: the record, or why the document was refused.
  Result<Document> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads a whole UTF-8 document into a record of `schema`. The error text says
// why the document was refused.
Result<Document> Read(const Schema& schema, std::string_view xml);

// Writes the record as described above.
std::string Write(const Element& root);

// Writes the record line by line, as Write would, without the line feeds
// between them: `emit(line)` for each line in order; a line is only valid
// during its call. Stops as soon as `emit` returns false, and then returns
// false.
bool WriteLines(const Element& root, const std::function<bool(std::string_view)>& emit);

// An estimate of the bytes Write gives without the indentation, for sizing
// the output of a one-line copy at once.
size_t EstimateJoinedSize(const Element& root);

// Escapes a text or attribute value: & < > ' " tab LF CR as "&amp;" "&lt;"
// "&gt;" "&#39;" "&#34;" "&#x9;" "&#xA;" "&#xD;"; bytes that are not valid
// UTF-8 and characters XML does not allow become U+FFFD.
void AppendEscaped(std::string& out, std::string_view text);

// The line passes of both XML dialects cut their input at each line feed and
// drop a carriage return right before it. There is no limit on a line's
// length: a copy of any size (our own copies are one line) must read back.
// Calls `fn(line)` for each line; `fn` returns nothing.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lf = text.find('\n', pos);
    size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
}

// Reads the document that a line pass makes of `text` without building that
// document whole: for each line as ForEachLine cuts them, `piece(out, line)`
// appends what the line becomes, and the reader is fed in chunks.
template <typename PieceFn>
Result<Document> ReadLinePass(const Schema& schema, std::string_view text, PieceFn&& piece) {
  constexpr size_t kFeedChunk = size_t{1} << 18;
  Reader reader(schema);
  std::string chunk;
  chunk.reserve(kFeedChunk * 2);
  bool more = true;
  ForEachLine(text, [&](std::string_view line) {
    if (!more) return;
    piece(chunk, line);
    if (chunk.size() >= kFeedChunk) {
      more = reader.Feed(chunk);
      chunk.clear();
    }
  });
  if (more) reader.Feed(chunk);
  return reader.Finish();
}

// For the post-passes over a serialised record, whose lines start with
// indentation and may end with text: appends the line without its leading
// White_Space, its trailing White_Space characters written as character
// references (so the reader's own trim cannot eat the end of a text).
void AppendJoinedLine(std::string& out, std::string_view line);

// Replaces every `from` in `s` by `to`.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to);

// CR LF, LF and CR each become `sign`: a caption holds no line end.
std::string LineEndsTo(std::string_view text, std::string_view sign);

// Removes the characters with the Unicode White_Space property from both ends
// (U+FEFF is not one of them).
std::string_view TrimWhiteSpace(std::string_view line);

// True when `text` starts / ends with a White_Space character; `len` gets its
// length in bytes.
bool StartsWithWhiteSpace(std::string_view text, size_t* len = nullptr);
bool EndsWithWhiteSpace(std::string_view text, size_t* len = nullptr);

}  // namespace xmlRecord
