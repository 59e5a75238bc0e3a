// The splice writer every format's save uses: the corrected copy is the stored
// upload, byte for byte, with only the edited caption texts replaced, and in
// the upload's own encoding. Nothing is rebuilt from what the reader
// understood, so whatever the reader does not know (markup, metadata, line
// ends, marks, stray lines) comes back as it was.
//
// Readers work on the decoded text, ConveCharset::DecodeAs(upload,
// ConveCharset::DetectEncoding(upload)) (for UTF-8, with or without a mark,
// that is the upload itself); they report where each caption's text lies in
// it, and the writer hands those ranges here with the new texts. The splice
// maps the decoded offsets back to the upload's bytes (UTF-8 ± mark, UTF-16
// and UTF-32 LE/BE, EUC-KR/CP949) and encodes each new text as the upload is encoded.
//
// Pure functions; any thread may call.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "formats/conv.h"
#include "result.h"

namespace formats {

// One replacement: the decoded text's bytes [begin, end) become `text`.
// `begin` and `end` are offsets into the DECODED UTF-8 text (see above) and
// must stand on character boundaries there, after a byte-order mark (U+FEFF
// at offset 0 stays). `text` is well-formed UTF-8 already written in the format's own
// conventions (its escaping, its line-break form, its line-end style); the
// splice changes nothing in it but the encoding. begin == end inserts.
struct TextEdit {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

// Edits whose new texts lie one after another in one buffer, for writers that
// replace many texts and would otherwise make one allocation for each: the
// k-th text is texts[edits[k-1].textEnd, edits[k].textEnd) (from 0 for the
// first).
struct PackedEdit {
  size_t begin = 0;
  size_t end = 0;
  size_t textEnd = 0;
};

// The buffer a writer packs its new texts into when it may replace each of
// `values` (markup and line ends grown around them): reserved once, so that a
// save that changes every caption makes no allocation per caption.
std::string PackedTextsFor(std::span<const std::string> values);

// What becomes of a character the upload's encoding cannot hold (only EUC-KR
// uploads have such characters: emoji, most symbols, rare hanja).
enum class Unencodable {
  // The character is written as a decimal numeric character reference,
  // "&#128512;": for formats whose reader decodes references (XML). The
  // caller must already have escaped "&" in `text` as its format requires,
  // so that the reference cannot be mistaken for text.
  kCharacterReference,
  // The whole copy is written in UTF-8 with a byte-order mark, the decoded
  // text with the edits in place: for formats without an escape the reader
  // decodes (SubRip, and SAMI, whose reader keeps references as text). The
  // text of the file stays the same outside the edits; its bytes do not.
  kWholeCopyUtf8,
};

// The copy of `upload` (the stored bytes as they were uploaded) with `edits`
// applied. `edits` must be sorted by `begin` and must not overlap (one may end
// where the next begins). No edits: the upload itself, moved through.
//
// The copy is always read back in the upload's encoding, with the same
// decoded text outside the edits. Where the spliced bytes would not be, a UTF-8
// upload gets a byte-order mark (its only three-byte characters were edited
// away, so it would read as EUC-KR; plain ASCII needs none), and an EUC-KR,
// UTF-16 or UTF-32 upload becomes a whole UTF-8 copy with a mark (CP949 pairs
// that happen to form UTF-8; a lead byte, a lead surrogate or a partial last
// unit in front of an edit that the decoder would join with the new text).
//
// Errors (nothing is written then): "edit out of place" for an edit that is
// not sorted, overlaps, lies past the decoded text's end, cuts a character or
// touches the byte-order mark; "empty file" for an upload shorter than 2 bytes
// (which no reader reads).
Result<std::string> SpliceCopy(std::string upload, std::span<const TextEdit> edits,
                               Unencodable unencodable);
Result<std::string> SpliceCopy(std::string upload, std::span<const PackedEdit> edits,
                               std::string_view texts, Unencodable unencodable);

// What a writer found out about the upload while reading it, so that the
// splice need not find it out again: its encoding, DetectEncoding(upload),
// and, unless that is UTF-8 (whose text is the upload itself), the decoded
// text DecodeAs(upload, encoding), which places are then counted in rather
// than the upload decoded once more, and which is given back to the system
// as soon as the places are known.
struct Decoded {
  ConveCharset::Encoding encoding = ConveCharset::Encoding::kUtf8;
  std::string text;
};

// What becomes of the pages of a UTF-8 upload while it is copied.
enum class UploadPages {
  // Held until the copy is made: the fastest, with the file held twice.
  kKeep,
  // Given back to the system as they are copied, so that a large document is
  // not held twice; pages given back cost a fault each when the memory is
  // used again, about as long again as the copy itself.
  kGiveBack,
};

// SpliceCopy for a writer that read the upload through DecodedText.
Result<std::string> SpliceCopy(std::string upload, Decoded decoded, std::span<const TextEdit> edits,
                               Unencodable unencodable, UploadPages pages = UploadPages::kKeep);
Result<std::string> SpliceCopy(std::string upload, Decoded decoded,
                               std::span<const PackedEdit> edits, std::string_view texts,
                               Unencodable unencodable);

}  // namespace formats
