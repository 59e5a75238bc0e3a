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
//   any entity declaration or any
//   reference to an entity other than the five predefined ones (nothing is ever
//   expanded or fetched), a declared encoding other than UTF-8.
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
// threads. Elements are plain values owned by their parent.
#pragma once

#include <cstddef>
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

// The occurrences of one child of an element: at most one for a held-once
// child, any number for a list.
using Slot = std::vector<Element>;

class Element {
 public:
  explicit Element(const ElementType& type);

  const ElementType& type() const { return *type_; }

  const std::string& text() const { return text_; }
  void set_text(std::string text) { text_ = std::move(text); }

  // The attribute's value; empty when absent or not in the schema.
  const std::string& attr(std::string_view name) const;
  void set_attr(std::string_view name, std::string value);

  // The held-once child of that name, or nullptr when it was absent (or the
  // schema has no such child).
  const Element* child(std::string_view name) const;
  Element* mutable_child(std::string_view name);

  // The entries of a list child (or the zero or one occurrence of a held-once
  // child); empty when none or not in the schema.
  const Slot& list(std::string_view name) const;
  Slot& mutable_list(std::string_view name);

  // Low-level access by the schema's child index, for the reader.
  Slot& slot(size_t index) { return slots_[index]; }
  const Slot& slot(size_t index) const { return slots_[index]; }
  std::string& mutable_text() { return text_; }
  std::string& mutable_attr(size_t index) { return attrs_[index]; }
  const std::string& attr_at(size_t index) const { return attrs_[index]; }

 private:
  const ElementType* type_;
  std::string text_;
  std::vector<std::string> attrs_;
  std::vector<Slot> slots_;
};

// Reads a UTF-8 document into a record of `schema`. The error text says why
// the document was refused.
Result<Element> Read(const Schema& schema, std::string_view xml);

// Writes the record as described above.
std::string Write(const Element& root);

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
