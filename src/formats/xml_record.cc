/*
 * Reads XML into a tree shaped by a schema and writes such trees back as indented lines. The
 * reader feeds expat, keeps a stack of open elements and fills a Document, passing over what the
 * schema does not name. A Document keeps its elements, texts and attribute values in one arena, so
 * they are freed together and stay in place when it is moved. Elements point to types of the
 * schema, which must therefore outlive them. The writer goes by the schema, so held-once children
 * come out even where the tree has none. The last helpers trim, join and rewrite text.
 */
#include "formats/xml_record.h"

#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "host/huge_pages.h"

namespace xmlRecord {

// ---------------------------------------------------------------- schema ----

int ElementType::AttributeIndex(std::string_view attr) const {
  for (size_t i = 0; i < attributes.size(); ++i) {
    if (attributes[i] == attr) return static_cast<int>(i);
  }
  // -1 makes the reader pass over the attribute and attr() give an empty view.
  return -1;
}

// The place in `children` is also the index an element keeps of its slot in the parent, which
// child_at and the slots go by.
int ElementType::ChildIndex(std::string_view child) const {
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].name == child) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// A key may carry a `#` and a suffix to tell apart types that share an element name: `item#a` and
// `item#b` are two types, both named `item`.
std::string NameOfKey(std::string_view key) {
  size_t hash = key.find('#');
  return std::string(hash == std::string_view::npos ? key : key.substr(0, hash));
}

}  // namespace

// The first pass makes a type for each row and the second links the children by key, so a row may
// name one that comes later, or itself. Pointers to types stay good while `types_` grows, as it
// holds them by unique_ptr.
Schema::Schema(std::string rootKey, std::vector<Row> rows) {
  std::map<std::string, ElementType*, std::less<>> byKey;
  for (const Row& row : rows) {
    auto type = std::make_unique<ElementType>();
    type->name = NameOfKey(row.key);
    type->attributes = row.attributes;
    // When a key is given twice, children link to the type of the later row.
    byKey[row.key] = type.get();
    types_.push_back(std::move(type));
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (std::string key : rows[r].children) {
      ElementType::Child child;
      // A trailing `[]` marks a child that may repeat: `item#a[]` becomes a list child with the
      // key `item#a` and the name `item`.
      if (key.size() > 2 && key.compare(key.size() - 2, 2, "[]") == 0) {
        child.list = true;
        key.resize(key.size() - 2);
      }
      child.name = NameOfKey(key);
      auto it = byKey.find(key);
      if (it == byKey.end()) {
        // A text-only element: no attributes, no children.
        auto leaf = std::make_unique<ElementType>();
        leaf->name = child.name;
        // Entered under its key, so that other parents naming the same key share this leaf.
        it = byKey.emplace(key, leaf.get()).first;
        types_.push_back(std::move(leaf));
      }
      child.type = it->second;
      // Row r's type stands at r, because the first pass added the types in row order and leaves
      // only come after them.
      types_[r]->children.push_back(std::move(child));
    }
  }
  // A root key without a row gives a root that holds text only.
  auto it = byKey.find(rootKey);
  if (it == byKey.end()) {
    auto leaf = std::make_unique<ElementType>();
    leaf->name = NameOfKey(rootKey);
    it = byKey.emplace(rootKey, leaf.get()).first;
    types_.push_back(std::move(leaf));
  }
  root_ = it->second;
}

// --------------------------------------------------------------- element ----

Slot::iterator::iterator(const Element* at, uint32_t index) : at_(at), index_(index) {
  while (at_ != nullptr && at_->index_in_parent() != index_) at_ = at_->next_sibling();
}

// One chain links the children of all slots, so a step passes over siblings with another index. It
// needs an entry to start from: at the end `at_` is null.
Slot::iterator& Slot::iterator::operator++() {
  do {
    at_ = at_->next_sibling();
  } while (at_ != nullptr && at_->index_in_parent() != index_);
  return *this;
}

// Counts by walking the chain, so a loop over a slot does better with the iterators than with
// size() and [].
size_t Slot::size() const {
  size_t n = 0;
  for (auto it = begin(); it != end(); ++it) ++n;
  return n;
}

// Walks from the front; `i` must be below size(), since nothing stops the walk at the end.
const Element& Slot::operator[](size_t i) const {
  auto it = begin();
  while (i-- > 0) ++it;
  return *it;
}

std::string_view Element::attr(std::string_view name) const {
  int i = type_->AttributeIndex(name);
  return i < 0 ? std::string_view() : attr_at(static_cast<size_t>(i));
}

// The pointer to the values stays null until an attribute is first set. The test for a type
// without attributes has to come first, because such an element has no room for that pointer.
std::string_view Element::attr_at(size_t index) const {
  if (type_->attributes.empty() || *attrs() == nullptr) return {};
  const Span& v = (*attrs())[index];
  return {v.data, v.size};
}

// Null for an absent child and also for the index of a list, as the walk ends at the first list
// entry.
const Element* Element::child_at(size_t index) const {
  // Held-once children stand first in the chain.
  for (const Element* c = first_child(); c != nullptr; c = c->next_) {
    if (type_->children[c->index_].list) break;
    if (c->index_ == index) return c;
  }
  return nullptr;
}

// A list's name gives null here even when the list has entries; list() reaches those.
const Element* Element::child(std::string_view name) const {
  int i = type_->ChildIndex(name);
  if (i < 0 || type_->children[static_cast<size_t>(i)].list) return nullptr;
  return child_at(static_cast<size_t>(i));
}

Slot Element::list(std::string_view name) const {
  int i = type_->ChildIndex(name);
  if (i < 0) return Slot();
  return slot(static_cast<size_t>(i));
}

// -------------------------------------------------------------- document ----

// Blocks of memory handed out front to back and freed together. A text that
// grows while it is the last thing handed out grows in place.
struct Document::Arena {
  static constexpr size_t kBlock = size_t{1} << 20;
  // Once 8 MiB are held, new blocks are 8 MiB instead of 1 MiB, so a large document needs fewer of
  // them.
  static constexpr size_t kLargeBlock = size_t{8} << 20, kLargeAfter = size_t{8} << 20;
  std::vector<std::unique_ptr<char[]>> blocks;
  char* top = nullptr;
  // Bytes free from `top` to the end of the current block.
  size_t left = 0;
  // Counts whole blocks as allocated, their unused ends included.
  size_t held = 0;

  // Bytes to skip from `p` to the next multiple of `align`: 5 past a multiple of 8 gives 3. The
  // outer remainder turns a full 8 into 0.
  static size_t Pad(const char* p, size_t align) {
    return (align - reinterpret_cast<uintptr_t>(p) % align) % align;
  }

  // Returns `n` uninitialised bytes at an address that suits `align`: from the current block if
  // they fit, else from a block of their own when large, else from a new current block. The rest
  // of the old block is then given up; it is less than 256 KiB, as a piece that misses a larger
  // rest gets its own block.
  char* Take(size_t n, size_t align) {
    if (top != nullptr && Pad(top, align) + n <= left) {
      size_t pad = Pad(top, align);
      char* p = top + pad;
      top += pad + n;
      left -= pad + n;
      return p;
    }
    // The `align` extra bytes leave room for the padding wherever the block starts.
    if (n + align > kBlock / 4) {
      // A large piece gets a block of its own; the current block goes on.
      blocks.emplace_back(new char[n + align]);
      held += n + align;
      char* p = blocks.back().get();
      return p + Pad(p, align);
    }
    // A large document gets larger blocks, backed by huge pages (the advice
    // passes over the small ones).
    const size_t block = held >= kLargeAfter ? kLargeBlock : kBlock;
    blocks.emplace_back(new char[block]);
    held += block;
    top = blocks.back().get();
    left = block;
    hugePages::Advise(top, block);
    size_t pad = Pad(top, align);
    char* p = top + pad;
    top += pad + n;
    left -= pad + n;
    return p;
  }

  // True when `end` is the end of the last piece handed out and `more`
  // bytes fit after it.
  bool Grow(const char* end, size_t more) {
    // Just the last piece taken from the current block ends at `top`.
    if (end != top || more > left) return false;
    top += more;
    left -= more;
    return true;
  }

  const char* Copy(std::string_view text) {
    // An empty text takes no room and is stored as null with length 0.
    if (text.empty()) return nullptr;
    char* p = Take(text.size(), 1);
    std::memcpy(p, text.data(), text.size());
    return p;
  }
};

Document::Document(const Schema& schema) : arena_(std::make_unique<Arena>()) {
  root_ = NewElement(schema.root(), 0);
}

// Defined here, where Arena is a complete type, as its unique_ptr needs. A move hands over the
// blocks without touching them, so pointers to elements stay good.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

size_t Document::ArenaBytes() const { return arena_->held; }

// One piece of the arena holds the element and, where its type calls for them, the links to its
// children and the pointer to its attribute values. The element is not yet part of the tree:
// AddChild links it to its parent.
Element* Document::NewElement(const ElementType& type, uint32_t index) {
  // The arena frees its blocks without running destructors.
  static_assert(std::is_trivially_destructible_v<Element>);
  // The size below adds no padding between the parts, which works only while none needs a stricter
  // alignment than the element.
  static_assert(alignof(Element::Links) <= alignof(Element) &&
                alignof(Element::Span*) <= alignof(Element));
  const bool children = !type.children.empty();
  const bool attributes = !type.attributes.empty();
  size_t size = sizeof(Element) + (children ? sizeof(Element::Links) : 0) +
                (attributes ? sizeof(Element::Span*) : 0);
  char* at = arena_->Take(size, alignof(Element));
  Element* el = new (at) Element(type, index);
  if (children) new (el->links()) Element::Links();
  if (attributes) new (el->attrs()) Element::Span*(nullptr);
  return el;
}

// Resets only the length: the old bytes stay in the arena until the document goes. Callers may
// hold the element as const; changes go through the Document, which casts that away.
void Document::SetText(const Element& cel, std::string_view text) {
  Element& el = const_cast<Element&>(cel);
  el.textLen_ = 0;
  AppendText(el, text);
}

// Lengthens the text in place if it is the arena's last piece, copies the new text if the element
// has none, and otherwise copies old and new together to a fresh place. What would go beyond
// UINT32_MAX bytes in total is cut off, as the length is kept in 32 bits.
void Document::AppendText(const Element& cel, std::string_view text) {
  Element& el = const_cast<Element&>(cel);
  if (text.empty()) return;
  if (text.size() > UINT32_MAX - el.textLen_) text = text.substr(0, UINT32_MAX - el.textLen_);
  // Expat may hand over one text in several pieces; with nothing else stored in between, they
  // mostly end up here and the earlier bytes are not copied again.
  if (el.textLen_ > 0 && arena_->Grow(el.text_ + el.textLen_, text.size())) {
    std::memcpy(const_cast<char*>(el.text_) + el.textLen_, text.data(), text.size());
  } else if (el.textLen_ == 0) {
    el.text_ = arena_->Copy(text);
  } else {
    char* p = arena_->Take(el.textLen_ + text.size(), 1);
    std::memcpy(p, el.text_, el.textLen_);
    std::memcpy(p + el.textLen_, text.data(), text.size());
    el.text_ = p;
  }
  el.textLen_ += static_cast<uint32_t>(text.size());
}

// The array, with one value for each attribute of the type, is made when the first one is set, so
// an element without any costs just the pointer. The type must have attributes and `index` must be
// one of theirs.
void Document::SetAttrAt(const Element& cel, size_t index, std::string_view value) {
  Element& el = const_cast<Element&>(cel);
  Element::Span*& values = *el.attrs();
  if (values == nullptr) {
    size_t n = el.type_->attributes.size();
    values = reinterpret_cast<Element::Span*>(
        arena_->Take(n * sizeof(Element::Span), alignof(Element::Span)));
    // Arena memory is uninitialised, and attributes not set yet must read as empty.
    for (size_t i = 0; i < n; ++i) values[i] = {nullptr, 0};
  }
  values[index] = {arena_->Copy(value), value.size()};
}

// A name that the schema does not give the element is ignored.
void Document::SetAttr(const Element& el, std::string_view name, std::string_view value) {
  int i = el.type().AttributeIndex(name);
  if (i >= 0) SetAttrAt(el, static_cast<size_t>(i), value);
}

// Returns a held-once child that is already there instead of adding a second. New held-once
// children go to the front of the chain and list entries to its end, which keeps the held-once
// ones first, as child_at needs, and list entries in the order they were added. The held-once ones
// end up in reverse order of arrival; the writer does not notice, as it asks for them by index.
Element& Document::AddChild(const Element& cparent, size_t index) {
  Element& parent = const_cast<Element&>(cparent);
  const ElementType::Child& spec = parent.type_->children[index];
  if (!spec.list) {
    if (const Element* once = parent.child_at(index)) return const_cast<Element&>(*once);
    Element* el = NewElement(*spec.type, static_cast<uint32_t>(index));
    Element::Links& links = *parent.links();
    el->next_ = links.first;
    links.first = el;
    // A first child is also the last; without this the next list entry would take the chain for
    // empty and drop the child.
    if (links.last == nullptr) links.last = el;
    return *el;
  }
  Element* el = NewElement(*spec.type, static_cast<uint32_t>(index));
  Element::Links& links = *parent.links();
  if (links.last == nullptr) {
    links.first = links.last = el;
  } else {
    links.last->next_ = el;
    links.last = el;
  }
  return *el;
}

// Null when the schema gives the parent no such child.
Element* Document::AddChild(const Element& parent, std::string_view name) {
  int i = parent.type().ChildIndex(name);
  return i < 0 ? nullptr : &AddChild(parent, static_cast<size_t>(i));
}

// ---------------------------------------------------------------- reader ----

namespace {

// `at` must not lie past the end, or the subtraction wraps.
bool StartsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.size() - at >= prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

// Expat refuses character data (a U+FEFF, stray text) between the markup of
// the prolog, which the documents may carry. Keeps the prolog's markup, drops
// everything else, and says where the root element starts.
struct Prolog {
  std::string markup;
  size_t rootAt = 0;
};

// Goes from one piece of prolog markup to the next, and the first other `<` ends the walk. Markup
// whose end is not in sight is taken up to the end of the text, which puts rootAt there too and so
// makes the reader wait for more.
Prolog SplitProlog(std::string_view x) {
  Prolog p;
  size_t i = 0;
  const size_t n = x.size();
  // Text between the markup was passed over by moving `i` alone, so it is not part of what is
  // copied.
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
        // A quoted literal may hold `>` or brackets, which must not count.
        if (c == '"' || c == '\'') {
          size_t q = x.find(c, j + 1);
          j = q == std::string_view::npos ? n : q + 1;
        } else if (subset && StartsWith(x, j, "<!--")) {
          // A comment is jumped over whole, as an apostrophe in it would otherwise open a literal.
          // The same goes for processing instructions below.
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
          // Declarations inside the subset end in `>` too; only one outside the brackets ends the
          // document type.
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

// The longest markup opener SplitProlog tells apart ("<!DOCTYPE"): a prefix
// with at least this much after the root's "<" splits as the whole text does.
constexpr size_t kLongestOpener = 9;

// Folds ASCII letters only, whatever the locale, and both strings must end together: `utf-8`
// equals `UTF-8`, `utf-8x` does not.
bool EqualsIgnoreCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    char cb = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

// Checks what follows the root: only white space, comments, processing
// instructions and the line-break signs that a dialect's line pass puts after
// a line of white space may. `rest` may end inside one of those (more is to
// come unless `last`); `*used` gets the bytes of whole ones.
bool MiscAfterRoot(std::string_view rest, bool last, size_t* used) {
  constexpr std::string_view kSign = "\xE2\x86\xB5";
  // True when the bytes left may be the start of `whole` with the rest still to come: `<!-` at the
  // end of a part waits, but at the end of the document it is refused.
  auto cutShort = [&](size_t i, std::string_view whole) {
    std::string_view tail = rest.substr(i);
    return !last && tail.size() < whole.size() && whole.compare(0, tail.size(), tail) == 0;
  };
  size_t i = 0;
  while (i < rest.size()) {
    char c = rest[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (rest.compare(i, kSign.size(), kSign) == 0) {
      i += kSign.size();
    } else if (StartsWith(rest, i, "<!--")) {
      size_t e = rest.find("-->", i + 4);
      if (e == std::string_view::npos) break;
      i = e + 3;
    } else if (StartsWith(rest, i, "<?")) {
      size_t e = rest.find("?>", i + 2);
      if (e == std::string_view::npos) break;
      i = e + 2;
    } else if (cutShort(i, kSign) || cutShort(i, "<!--") || cutShort(i, "<?")) {
      break;
    } else {
      return false;
    }
  }
  *used = i;
  // At the end of the document an unfinished comment or instruction is still left over, which
  // makes this false.
  return !last || i == rest.size();
}

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

}  // namespace

// A reading goes through three states: the start is held in `pending` until the root shows, parts
// then go to expat, and once the root has closed they are only checked. `stack` holds the open
// elements that the schema knows, innermost last.
struct Reader::Impl {
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser;
  const Schema* schema = nullptr;
  std::optional<Document> doc;
  std::vector<Element*> stack;
  // Open elements from an unknown one inwards, itself included; 0 while nothing is skipped.
  size_t skipDepth = 0;
  bool rootClosed = false;
  // Set when expat itself fails; its message is fetched in Finish, while reasons found here go
  // into `error`.
  bool parseFailed = false;
  std::string error;
  // Bytes handed to expat so far, and where the root's end tag ended among
  // them; once the root has closed, what follows it waits in `after` for
  // the rest of a comment or processing instruction.
  uint64_t fed = 0;
  uint64_t rootEnd = 0;
  std::string after;
  // The start of the document, held until the root's start tag shows.
  bool prologDone = false;
  std::string pending;
  // The size `pending` must reach before the prolog is split again.
  size_t nextCheck = 0;

  bool failed() const { return parseFailed || !error.empty(); }

  // Keeps the first reason. A stop with XML_FALSE is final and makes XML_Parse return an error, so
  // Finish looks at `error` before it asks expat.
  void Refuse(std::string why) {
    if (error.empty()) error = std::move(why);
    XML_StopParser(parser.get(), XML_FALSE);
  }

  void Parse(std::string_view part, bool last) {
    if (failed()) return;
    if (rootClosed) {
      CheckAfterRoot(part, last);
      return;
    }
    // Expat takes an int length: large parts go in pieces.
    constexpr size_t kPiece = size_t{1} << 30;
    // Runs once even for an empty part: Finish passes one with `last` set to tell expat that the
    // text is over.
    do {
      size_t len = part.size() < kPiece ? part.size() : kPiece;
      bool final = last && len == part.size();
      uint64_t start = fed;
      XML_Status status = XML_Parse(parser.get(), part.data(), static_cast<int>(len), final);
      fed += len;
      // Must come before the status test: OnEnd stops expat at the root's end, and XML_Parse
      // reports that as an error.
      if (rootClosed) {
        if (!error.empty()) return;
        // The root closed in this piece: what follows it is checked, not read.
        uint64_t at = rootEnd > start ? rootEnd - start : 0;
        // `rootEnd` counts from the first byte fed: with 1000 bytes fed before this piece and the
        // root ending at 1300, the check starts at byte 300. `part` still includes the later
        // pieces, so they are checked too.
        CheckAfterRoot(part.substr(at < part.size() ? static_cast<size_t>(at) : part.size()), last);
        return;
      }
      if (status != XML_STATUS_OK) {
        parseFailed = true;
        return;
      }
      part.remove_prefix(len);
    } while (!part.empty());
  }

  // Joins the part to what earlier ones left over and drops the bytes that are settled, so a
  // comment may be split across parts.
  void CheckAfterRoot(std::string_view part, bool last) {
    after.append(part);
    size_t used = 0;
    if (!MiscAfterRoot(after, last, &used)) {
      if (error.empty()) error = "not well-formed XML: markup after the root element";
      return;
    }
    after.erase(0, used);
  }

  // Once the root's start tag is in sight, hands expat the prolog's markup
  // and everything from the root on.
  void ResolveProlog(bool last) {
    Prolog p = SplitProlog(pending);
    if (!last && p.rootAt + kLongestOpener > pending.size()) {
      // Each split starts again from the first byte, so the next waits until twice as much is
      // held: after 4 KiB without a root it comes at 8 KiB. That keeps the total work in
      // proportion to the length of the prolog.
      nextCheck = pending.size() * 2;
      return;
    }
    prologDone = true;
    Parse(p.markup, false);
    Parse(std::string_view(pending).substr(p.rootAt), false);
    // Gives the memory back, and only now, because Parse was reading from it.
    std::string().swap(pending);
  }

  void ApplyAttributes(const Element& el, const XML_Char** atts) {
    const ElementType& type = el.type();
    if (type.attributes.empty()) return;
    // Names and values come in turn, ended by a null pointer; names the schema lacks are dropped.
    for (size_t k = 0; atts[k] != nullptr; k += 2) {
      int i = type.AttributeIndex(atts[k]);
      if (i >= 0) doc->SetAttrAt(el, static_cast<size_t>(i), atts[k + 1]);
    }
  }

  // Follows the schema down the document: a known element is added below the top of the stack and
  // pushed, an unknown one starts a skip that lasts until its end tag.
  static void XMLCALL OnStart(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto* st = static_cast<Impl*>(ud);
    // Expat may still report an element after the reading was refused.
    if (!st->error.empty() || st->rootClosed) return;
    if (st->skipDepth > 0) {
      // Counting nested elements tells the end of the skipped one from the ends inside it: an
      // unknown element with one child goes 1, 2, 1, 0.
      ++st->skipDepth;
      return;
    }
    if (st->stack.empty()) {
      const ElementType& rootType = st->schema->root();
      if (rootType.name != name) {
        st->Refuse("root element is not " + rootType.name);
        return;
      }
      st->doc.emplace(*st->schema);
      st->ApplyAttributes(st->doc->root(), atts);
      st->stack.push_back(&st->doc->root());
      return;
    }
    Element* top = st->stack.back();
    int i = top->type().ChildIndex(name);
    if (i < 0) {
      st->skipDepth = 1;
      return;
    }
    // For a held-once element met again this is the same element: repeated attributes are
    // overwritten, the others stay, and new children join those it has.
    Element& el = st->doc->AddChild(*top, static_cast<size_t>(i));
    // A held-once element met again: its text is replaced, even by nothing.
    if (!top->type().children[static_cast<size_t>(i)].list) st->doc->SetText(el, {});
    st->ApplyAttributes(el, atts);
    st->stack.push_back(&el);
  }

  static void XMLCALL OnEnd(void* ud, const XML_Char*) {
    auto* st = static_cast<Impl*>(ud);
    if (st->skipDepth > 0) {
      --st->skipDepth;
      return;
    }
    // After a refusal (a root of another name) expat may still report the end
    // of the element it was in, with nothing on the stack.
    if (st->stack.empty()) return;
    st->stack.pop_back();
    if (st->stack.empty()) {
      // What follows the root is checked, not read.
      st->rootClosed = true;
      st->rootEnd = static_cast<uint64_t>(XML_GetCurrentByteIndex(st->parser.get())) +
                    static_cast<uint64_t>(XML_GetCurrentByteCount(st->parser.get()));
      // The text after the root is left to MiscAfterRoot, which lets line-break signs pass that
      // expat would refuse.
      XML_StopParser(st->parser.get(), XML_FALSE);
    }
  }

  static void XMLCALL OnText(void* ud, const XML_Char* s, int len) {
    auto* st = static_cast<Impl*>(ud);
    if (st->skipDepth == 0 && !st->stack.empty()) {
      const Element& el = *st->stack.back();
      // Tested before appending, as AppendText would cut the text without reporting it.
      if (static_cast<uint64_t>(el.text().size()) + static_cast<uint64_t>(len) > UINT32_MAX) {
        st->Refuse("text too long");
        return;
      }
      st->doc->AppendText(el, std::string_view(s, static_cast<size_t>(len)));
    }
  }

  static void XMLCALL OnXmlDecl(void* ud, const XML_Char*, const XML_Char* encoding, int) {
    auto* st = static_cast<Impl*>(ud);
    // The parser reads UTF-8 whatever the declaration says, so text in another encoding would be
    // misread. A declaration that names no encoding gives null and passes.
    if (encoding != nullptr && !EqualsIgnoreCase(encoding, "UTF-8")) {
      st->Refuse(std::string("encoding is not UTF-8: ") + encoding);
    }
  }

  // Entities are never expanded: a declaration of any kind ends the reading
  // before its value could be used (this is what keeps entity bombs and
  // external entities out).
  static void XMLCALL OnEntityDecl(void* ud, const XML_Char* name, int, const XML_Char*, int,
                                   const XML_Char*, const XML_Char*, const XML_Char*,
                                   const XML_Char*) {
    static_cast<Impl*>(ud)->Refuse(std::string("entity declared: ") + name);
  }

  // When the document type names an external subset, expat may report an undeclared entity here
  // instead of failing. Reading on would lose its text.
  static void XMLCALL OnSkippedEntity(void* ud, const XML_Char* name, int) {
    static_cast<Impl*>(ud)->Refuse(std::string("entity used: ") + name);
  }
};

Reader::Reader(const Schema& schema) : impl_(std::make_unique<Impl>()) {
  // Kept by address, so the schema must stay in place while the reader is in use.
  impl_->schema = &schema;
  impl_->parser.reset(XML_ParserCreate("UTF-8"));
  XML_Parser p = impl_->parser.get();
  if (p == nullptr) {
    impl_->error = "out of memory";
    return;
  }
  XML_SetUserData(p, impl_.get());
  XML_SetElementHandler(p, Impl::OnStart, Impl::OnEnd);
  XML_SetCharacterDataHandler(p, Impl::OnText);
  XML_SetXmlDeclHandler(p, Impl::OnXmlDecl);
  XML_SetEntityDeclHandler(p, Impl::OnEntityDecl);
  XML_SetSkippedEntityHandler(p, Impl::OnSkippedEntity);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

Reader::~Reader() = default;

// False means that the reading has failed and later parts are ignored; Finish gives the reason.
bool Reader::Feed(std::string_view part) {
  Impl& st = *impl_;
  if (st.failed()) return false;
  if (!st.prologDone && st.pending.empty()) {
    // Mostly the root shows in the first part: no need to hold it.
    Prolog p = SplitProlog(part);
    // Enough bytes must follow the root's `<` to rule out other markup: a part ending in `<!DOC`
    // has 5 of the 9 and is held.
    if (p.rootAt + kLongestOpener <= part.size()) {
      st.prologDone = true;
      st.Parse(p.markup, false);
      st.Parse(part.substr(p.rootAt), false);
      return !st.failed();
    }
  }
  if (!st.prologDone) {
    st.pending.append(part);
    if (st.pending.size() >= st.nextCheck) st.ResolveProlog(false);
  } else {
    st.Parse(part, false);
  }
  return !st.failed();
}

// Hands on a prolog that is still held, then passes an empty last part so that anything unfinished
// is found. Call it once, as the document is moved out.
Result<Document> Reader::Finish() {
  Impl& st = *impl_;
  if (!st.failed()) {
    if (!st.prologDone) st.ResolveProlog(true);
    st.Parse({}, true);
  }
  // Comes first, since an error in what follows the root leaves `rootClosed` set.
  if (!st.error.empty()) return Fail(st.error);
  if (st.rootClosed) return std::move(*st.doc);
  if (st.parseFailed) {
    XML_Error code = XML_GetErrorCode(st.parser.get());
    return Fail(std::string("not well-formed XML: ") + XML_ErrorString(code) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(st.parser.get())));
  }
  return Fail("no root element");
}

Result<Document> Read(const Schema& schema, std::string_view xml) {
  Reader reader(schema);
  // The result can be ignored, because Finish reports the same failure.
  reader.Feed(xml);
  return reader.Finish();
}

// ---------------------------------------------------------------- writer ----

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when it is not
// well-formed (overlong, surrogate, above U+10FFFF, cut short).
size_t DecodeUTF8(std::string_view s, size_t i, char32_t* cp) {
  // Reads without a bounds check, so `cont` tests the length before it calls this.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  size_t left = s.size() - i;
  auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // 0xC0 and 0xC1 are left out, as they could only start overlong forms.
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return 0;
    *cp = ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC. A value below 0x800 would have fitted
    // in two bytes and is refused as overlong.
    char32_t v = ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    char32_t v =
        ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    if (v < 0x10000 || v > 0x10FFFF) return 0;
    *cp = v;
    return 4;
  }
  return 0;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

using LineFn = std::function<bool(std::string_view)>;

// Writes one element: its start-tag line (with its text), its children, its
// end tag. `line` is the scratch every line is built in.
bool WriteElement(std::string& line, const ElementType& type, const Element* el, size_t depth,
                  const LineFn& emit) {
  // `el` is null for an absent held-once child, which is written with empty attributes and its own
  // held-once children. A schema may therefore recurse only through lists, which write nothing for
  // an absent element.
  line.assign(depth * 2, ' ');
  line.push_back('<');
  line.append(type.name);
  for (size_t a = 0; a < type.attributes.size(); ++a) {
    line.push_back(' ');
    line.append(type.attributes[a]);
    line.append("=\"");
    if (el != nullptr) AppendEscaped(line, el->attr_at(a));
    line.push_back('"');
  }
  line.push_back('>');
  if (el != nullptr) AppendEscaped(line, el->text());
  bool open = true;  // the start-tag line is not emitted yet
  // Emits the waiting start-tag line before the child overwrites `line`, the buffer that all
  // levels share.
  auto child = [&](const ElementType& childType, const Element* entry) {
    if (open) {
      open = false;
      if (!emit(line)) return false;
    }
    return WriteElement(line, childType, entry, depth + 1, emit);
  };
  for (size_t c = 0; c < type.children.size(); ++c) {
    const ElementType::Child& spec = type.children[c];
    if (spec.list) {
      if (el == nullptr) continue;
      for (const Element& entry : el->slot(c)) {
        if (!child(*spec.type, &entry)) return false;
      }
    } else if (!child(*spec.type, el != nullptr ? el->child_at(c) : nullptr)) {
      return false;
    }
  }
  if (open) {
    // No child was written, so the end tag joins the start tag and the text on one line.
    line.append("</");
  } else {
    // The children have used `line`, so the indentation is built anew.
    line.assign(depth * 2, ' ');
    line.append("</");
  }
  line.append(type.name);
  line.push_back('>');
  return emit(line);
}

// Adds up what WriteElement writes, without escapes, indentation and line breaks. 5 covers the
// brackets and slash around the two names, 4 an attribute's space, equals sign and quotes: element
// `a` with attribute `b` of value `x` and text `hi` gives 7 + 6 + 2 = 15.
size_t EstimateElement(const ElementType& type, const Element* el) {
  size_t n = type.name.size() * 2 + 5;
  for (size_t a = 0; a < type.attributes.size(); ++a) {
    n += type.attributes[a].size() + 4 + (el != nullptr ? el->attr_at(a).size() : 0);
  }
  if (el == nullptr) {
    for (const ElementType::Child& spec : type.children) {
      if (!spec.list) n += EstimateElement(*spec.type, nullptr);
    }
    return n;
  }
  n += el->text().size();
  for (size_t c = 0; c < type.children.size(); ++c) {
    const ElementType::Child& spec = type.children[c];
    if (spec.list) {
      for (const Element& entry : el->slot(c)) n += EstimateElement(*spec.type, &entry);
    } else {
      n += EstimateElement(*spec.type, el->child_at(c));
    }
  }
  return n;
}

}  // namespace

// The view passed to `emit` is good only during the call, as the next line reuses the buffer. When
// `emit` returns false, the writing stops and false is returned.
bool WriteLines(const Element& root, const std::function<bool(std::string_view)>& emit) {
  std::string line;
  line.reserve(256);
  return WriteElement(line, root.type(), &root, 0, emit);
}

std::string Write(const Element& root) {
  std::string out;
  // A quarter more leaves room for indentation, line breaks and escapes; if it is too little, the
  // string grows.
  out.reserve(EstimateJoinedSize(root) * 5 / 4);
  WriteLines(root, [&](std::string_view line) {
    if (!out.empty()) out.push_back('\n');
    out.append(line);
    return true;
  });
  return out;
}

size_t EstimateJoinedSize(const Element& root) { return EstimateElement(root.type(), &root); }

// Serves attribute values and element text alike. Tabs and line ends become references, so a
// written line holds no raw CR or LF and a reader does not normalise them away. Unchanged
// stretches are copied in one go: for `a<b` the run `a` is flushed, the reference appended, and a
// new run starts at `b`.
void AppendEscaped(std::string& out, std::string_view text) {
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  const size_t n = text.size();
  auto flush = [&](size_t upto) { out.append(text.data() + run, upto - run); };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '\'' && c != '"') {
      ++i;
      continue;
    }
    const char* esc = nullptr;
    switch (c) {
      case '&':
        esc = "&amp;";
        break;
      case '<':
        esc = "&lt;";
        break;
      case '>':
        esc = "&gt;";
        break;
      case '\'':
        esc = "&#39;";
        break;
      case '"':
        esc = "&#34;";
        break;
      case '\t':
        esc = "&#x9;";
        break;
      case '\n':
        esc = "&#xA;";
        break;
      case '\r':
        esc = "&#xD;";
        break;
      default:
        break;
    }
    if (esc != nullptr) {
      flush(i);
      out.append(esc);
      run = ++i;
      continue;
    }
    if (c < 0x20) {  // other control characters are not allowed in XML
      flush(i);
      out.append(kReplacement);
      run = ++i;
      continue;
    }
    char32_t cp = 0;
    size_t len = DecodeUTF8(text, i, &cp);
    // U+FFFE and U+FFFF are well-formed UTF-8, yet XML does not allow them.
    if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) {
      flush(i);
      out.append(kReplacement);
      // A byte that starts no valid sequence is replaced alone and decoding resumes at the next,
      // so a good character after it is kept.
      i += len == 0 ? 1 : len;
      run = i;
      continue;
    }
    i += len;
  }
  flush(n);
}

// ------------------------------------------------------------ line helpers ----

namespace {

// The length in bytes of the white space character at `i`, or 0 when there is none or it is cut
// short; `i` must lie inside `s`.
size_t WhiteSpaceLenAt(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  size_t left = s.size() - i;
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left >= 3) {
    if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xE2 && b(1) == 0x80 &&
        ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
      return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    }
    if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  }
  return 0;
}

}  // namespace

bool StartsWithWhiteSpace(std::string_view text, size_t* len) {
  size_t l = text.empty() ? 0 : WhiteSpaceLenAt(text, 0);
  if (len != nullptr) *len = l;
  return l > 0;
}

// Tries the last one, two and three bytes and accepts a character only if it reaches exactly to
// the end. For a text ending in E2 80 83 the first two tries meet continuation bytes and give 0;
// the third gives 3.
bool EndsWithWhiteSpace(std::string_view text, size_t* len) {
  size_t n = text.size();
  for (size_t k = 1; k <= 3 && k <= n; ++k) {
    if (WhiteSpaceLenAt(text, n - k) == k) {
      if (len != nullptr) *len = k;
      return true;
    }
  }
  if (len != nullptr) *len = 0;
  return false;
}

std::string_view TrimWhiteSpace(std::string_view line) {
  // Indentation is mostly tabs and spaces, and a line of markup ends in ">".
  size_t plain = 0;
  while (plain < line.size() && (line[plain] == ' ' || line[plain] == '\t')) ++plain;
  line.remove_prefix(plain);
  // With no white space at either end, the slower loops below can be skipped.
  if (!line.empty() && line.back() == '>' && !StartsWithWhiteSpace(line)) return line;
  size_t len = 0;
  while (StartsWithWhiteSpace(line, &len)) line.remove_prefix(len);
  while (EndsWithWhiteSpace(line, &len)) line.remove_suffix(len);
  return line;
}

// Drops the white space in front but keeps the one behind as character references, since it
// belongs to an element's text: a line ending in `abc` and a space is appended with `&#x20;` in
// its place.
void AppendJoinedLine(std::string& out, std::string_view line) {
  // Serialised lines start with spaces of indentation and mostly end in ">".
  size_t spaces = 0;
  while (spaces < line.size() && line[spaces] == ' ') ++spaces;
  line.remove_prefix(spaces);
  size_t len = 0;
  while (StartsWithWhiteSpace(line, &len)) line.remove_prefix(len);
  if (!line.empty() && line.back() == '>') {
    out.append(line);
    return;
  }
  size_t keep = line.size();
  while (EndsWithWhiteSpace(line.substr(0, keep), &len)) keep -= len;
  out.append(line.substr(0, keep));
  for (size_t i = keep; i < line.size();) {
    char32_t cp = 0;
    // Cannot return 0 here, as the loop above has recognised each of these characters whole.
    size_t n = DecodeUTF8(line, i, &cp);
    char ref[16];
    int w = std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(cp));
    out.append(ref, static_cast<size_t>(w));
    i += n;
  }
}

// Builds the result in a second string in one pass, and text put in is not searched again: `aa` to
// `b` turns `aaa` into `ba`. `from` must not be empty, because the search moves on by its length.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t at = s.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  size_t last = 0;
  while (at != std::string::npos) {
    out.append(s, last, at - last);
    out.append(to);
    last = at + from.size();
    at = s.find(from, last);
  }
  out.append(s, last, std::string::npos);
  s.swap(out);
}

// CR LF gives one sign and not two, as the LF after a CR is skipped; a lone CR or LF gives one as
// well.
std::string LineEndsTo(std::string_view text, std::string_view sign) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out.append(sign);
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out.append(sign);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace xmlRecord
