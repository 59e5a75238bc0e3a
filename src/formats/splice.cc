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
size_t markLength(Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8Bom:
    case Encoding::kUtf16LE:
    case Encoding::kUtf16BE:
    case Encoding::kUtf32LE:
    case Encoding::kUtf32BE:
      return kMark.size();
    case Encoding::kUtf8:
    case Encoding::kEucKr:
      break;
  }
  return 0;
}

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool hasThreeByteLead(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0xE0) return true;
  }
  return false;
}

// `from` with the ranges [offsets[2k], offsets[2k+1]) replaced by the k-th
// edit's text, encoded by `encode` (which appends to its first argument and
// returns false when it cannot).
template <typename Edits, typename Encode>
bool splice(std::string_view from, const std::vector<size_t>& offsets, const Edits& edits,
            std::string& out, Encode&& encode) {
  size_t size = from.size();
  for (size_t k = 0; k < edits.size(); ++k) {
    size = size - (offsets[2 * k + 1] - offsets[2 * k]) + std::string_view(edits[k].text).size();
  }
  // Room for a mark, and for UTF-16's two bytes where UTF-8 has one.
  hugePages::Reserve(out, size + size / 8 + kMark.size());
  size_t at = 0;
  for (size_t k = 0; k < edits.size(); ++k) {
    out.append(from.substr(at, offsets[2 * k] - at));
    if (!encode(out, std::string_view(edits[k].text))) return false;
    at = offsets[2 * k + 1];
  }
  out.append(from.substr(at));
  return true;
}

// True when the decoder's reading of the bytes in front of a boundary may
// depend on the bytes after it: an EUC-KR lead byte it could not pair with
// the old next byte might pair with the new one, a lone UTF-16 lead surrogate
// might meet a trail surrogate, and a partial last unit of UTF-16 or UTF-32
// would take the new bytes into it. Markup in front of a caption's place is ASCII,
// so the readers' places never are.
bool mayJoinAt(std::string_view bytes, size_t at, Encoding encoding) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  switch (encoding) {
    case Encoding::kEucKr:
      return at >= 1 && p[at - 1] >= 0x81;
    case Encoding::kUtf16LE:
      return (at & 1) || (at >= 2 && (p[at - 1] & 0xFC) == 0xD8);
    case Encoding::kUtf16BE:
      return (at & 1) || (at >= 2 && (p[at - 2] & 0xFC) == 0xD8);
    case Encoding::kUtf32LE:
    case Encoding::kUtf32BE:
      return at % 4 != 0;  // after a partial last unit
    case Encoding::kUtf8:
    case Encoding::kUtf8Bom:
      break;
  }
  return false;
}

template <typename Edits>
std::string splicedText(std::string_view text, const Edits& edits) {
  std::vector<size_t> bounds;
  bounds.reserve(edits.size() * 2);
  for (size_t k = 0; k < edits.size(); ++k) {
    bounds.push_back(edits[k].begin);
    bounds.push_back(edits[k].end);
  }
  std::string out;
  splice(text, bounds, edits, out, [](std::string& o, std::string_view t) {
    o.append(t);
    return true;
  });
  return out;
}

// Edits is a list of TextEdit or of anything with the same three members.
template <typename Edits>
Result<std::string> spliceEdits(std::string upload, const Edits& edits, Unencodable unencodable) {
  if (upload.size() < 2) return Fail("empty file");
  if (edits.size() == 0) return upload;
  const Encoding encoding = ConveCharset::DetectEncoding(upload);
  std::vector<size_t> offsets;
  offsets.reserve(edits.size() * 2);
  size_t last = markLength(encoding);
  for (size_t k = 0; k < edits.size(); ++k) {
    const auto& edit = edits[k];
    if (edit.begin < last || edit.end < edit.begin) return Fail("edit out of place");
    offsets.push_back(edit.begin);
    offsets.push_back(edit.end);
    last = edit.end;
  }
  if (!ConveCharset::SourceOffsets(upload, encoding, offsets)) return Fail("edit out of place");

  if (encoding == Encoding::kUtf8 || encoding == Encoding::kUtf8Bom) {
    std::string copy;
    splice(upload, offsets, edits, copy, [](std::string& o, std::string_view t) {
      o.append(t);
      return true;
    });
    std::string().swap(upload);
    // Without a mark, UTF-8 is known by its three-byte characters; where the
    // edits took the last of them away, the mark keeps the copy UTF-8 (plain
    // ASCII reads the same either way and needs none).
    // The copy is well-formed, as the upload and the new texts are and each
    // cut falls between characters: a three-byte character anywhere keeps it
    // UTF-8, and only without one is the whole check needed.
    if (encoding == Encoding::kUtf8 && !hasThreeByteLead(copy) &&
        ConveCharset::DetectEncoding(copy) != Encoding::kUtf8 && !isAscii(copy)) {
      copy.insert(0, kMark);
    }
    return copy;
  }

  std::string copy;
  bool mayJoin = false;
  for (size_t k = 0; k < edits.size() && !mayJoin; ++k) {
    mayJoin = mayJoinAt(upload, offsets[2 * k], encoding);
  }
  const bool encoded =
      splice(upload, offsets, edits, copy, [&](std::string& o, std::string_view t) {
        if (unencodable == Unencodable::kCharacterReference) {
          o.append(ConveCharset::EncodeWithReferences(t, encoding));
          return true;
        }
        ConveCharset::Encoded piece = ConveCharset::EncodeAs(t, encoding);
        o.append(piece.bytes);
        return piece.complete;
      });
  // CP949 pairs can line up as UTF-8 and would then be read as such.
  bool sound = encoded && (encoding != Encoding::kEucKr ||
                           ConveCharset::DetectEncoding(copy) == Encoding::kEucKr);
  std::string decoded;
  if (sound && mayJoin) {
    decoded = ConveCharset::DecodeAs(upload, encoding);
    sound = ConveCharset::DecodeAs(copy, encoding) == splicedText(decoded, edits);
  }
  if (sound) return copy;
  // The encoding cannot hold the edits: the decoded text, edits in place, as
  // UTF-8 with a mark, rather than a file in two encodings.
  std::string().swap(copy);
  if (decoded.empty()) decoded = ConveCharset::DecodeAs(upload, encoding);
  std::string().swap(upload);
  copy = splicedText(decoded, edits);
  if (std::string_view(copy).substr(0, kMark.size()) != kMark) copy.insert(0, kMark);
  return copy;
}

}  // namespace

Result<std::string> SpliceCopy(std::string upload, std::span<const TextEdit> edits,
                               Unencodable unencodable) {
  return spliceEdits(std::move(upload), edits, unencodable);
}

Result<std::string> SpliceCopy(std::string upload, std::span<const PackedEdit> edits,
                               std::string_view texts, Unencodable unencodable) {
  // The k-th edit as a TextEdit would give it, its text a view into `texts`.
  struct View {
    size_t begin, end;
    std::string_view text;
  };
  struct Unpacked {
    std::span<const PackedEdit> edits;
    std::string_view texts;
    size_t size() const { return edits.size(); }
    View operator[](size_t k) const {
      const size_t from = k == 0 ? 0 : edits[k - 1].textEnd;
      return View{edits[k].begin, edits[k].end, texts.substr(from, edits[k].textEnd - from)};
    }
  };
  for (size_t k = 0; k < edits.size(); ++k) {
    if (edits[k].textEnd < (k == 0 ? 0 : edits[k - 1].textEnd) || edits[k].textEnd > texts.size()) {
      return Fail("edit out of place");
    }
  }
  return spliceEdits(std::move(upload), Unpacked{edits, texts}, unencodable);
}

}  // namespace formats
