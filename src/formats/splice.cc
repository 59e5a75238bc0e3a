#include "formats/splice.h"

#include <vector>

#include "formats/conv.h"
#include "host/huge_pages.h"

namespace formats {
namespace {

using ConveCharset::Encoding;

constexpr std::string_view kMark = "\xEF\xBB\xBF";

// The decoded text begins with U+FEFF for these; no edit may reach into it,
// or the copy would lose the mark that tells how to read it.
size_t MarkLength(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8Bom:
    case Encoding::kUtf16LE:
    case Encoding::kUtf16BE:
      return kMark.size();
    case Encoding::kUtf8:
    case Encoding::kEucKr:
      break;
  }
  return 0;
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// `from` with the ranges [offsets[2k], offsets[2k+1]) replaced by pieces[k].
template <typename Pieces>
std::string Splice(std::string_view from, const std::vector<size_t>& offsets, const Pieces& pieces,
                   size_t count) {
  size_t size = from.size();
  for (size_t k = 0; k < count; ++k) {
    size = size - (offsets[2 * k + 1] - offsets[2 * k]) + std::string_view(pieces[k]).size();
  }
  std::string out;
  hugePages::Reserve(out, size + kMark.size());
  size_t at = 0;
  for (size_t k = 0; k < count; ++k) {
    out.append(from.substr(at, offsets[2 * k] - at)).append(pieces[k]);
    at = offsets[2 * k + 1];
  }
  out.append(from.substr(at));
  return out;
}

}  // namespace

Result<std::string> SpliceCopy(std::string upload, std::span<const TextEdit> edits,
                               Unencodable unencodable) {
  if (upload.size() < 2) return Fail("empty file");
  if (edits.empty()) return upload;
  const Encoding encoding = ConveCharset::DetectEncoding(upload);
  const size_t markLength = MarkLength(encoding);
  std::vector<size_t> decodedOffsets;
  decodedOffsets.reserve(edits.size() * 2);
  size_t last = markLength;
  for (const TextEdit& edit : edits) {
    if (edit.begin < last || edit.end < edit.begin) return Fail("edit out of place");
    decodedOffsets.push_back(edit.begin);
    decodedOffsets.push_back(edit.end);
    last = edit.end;
  }
  std::vector<size_t> offsets = decodedOffsets;
  if (!ConveCharset::SourceOffsets(upload, encoding, offsets)) return Fail("edit out of place");

  struct TextOf {
    std::span<const TextEdit> edits;
    std::string_view operator[](size_t k) const { return edits[k].text; }
  };
  if (encoding == Encoding::kUtf8 || encoding == Encoding::kUtf8Bom) {
    std::string copy = Splice(upload, offsets, TextOf{edits}, edits.size());
    std::string().swap(upload);
    // Without a mark, UTF-8 is known by its three-byte characters; where the
    // edits took the last of them away, the mark keeps the copy UTF-8 (plain
    // ASCII reads the same either way and needs none).
    if (encoding == Encoding::kUtf8 && ConveCharset::DetectEncoding(copy) != Encoding::kUtf8 &&
        !IsAscii(copy)) {
      copy.insert(0, kMark);
    }
    return copy;
  }

  std::vector<std::string> encoded;
  encoded.reserve(edits.size());
  bool whole = false;
  for (const TextEdit& edit : edits) {
    if (unencodable == Unencodable::kCharacterReference) {
      encoded.push_back(ConveCharset::EncodeWithReferences(edit.text, encoding));
      continue;
    }
    ConveCharset::Encoded piece = ConveCharset::EncodeAs(edit.text, encoding);
    if (!piece.complete) {
      whole = true;
      break;
    }
    encoded.push_back(std::move(piece.bytes));
  }
  if (!whole) {
    std::string copy = Splice(upload, offsets, encoded, encoded.size());
    // CP949 pairs can line up as UTF-8 and would then be read as such.
    if (encoding != Encoding::kEucKr || ConveCharset::DetectEncoding(copy) == Encoding::kEucKr) {
      return copy;
    }
  }
  // The encoding cannot hold the edits: the decoded text, edits in place, as
  // UTF-8 with a mark, rather than a file in two encodings.
  const std::string decoded = ConveCharset::DecodeAs(upload, encoding);
  std::string().swap(upload);
  std::string copy = Splice(decoded, decodedOffsets, TextOf{edits}, edits.size());
  if (std::string_view(copy).substr(0, kMark.size()) != kMark) copy.insert(0, kMark);
  return copy;
}

}  // namespace formats
