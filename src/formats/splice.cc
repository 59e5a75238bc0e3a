#include "formats/splice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

bool hasThreeByteLead(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0xE0) return true;
  }
  return false;
}

// The total size of the edits' texts.
template <typename Edits>
size_t textBytes(const Edits& edits) {
  size_t size = 0;
  for (size_t k = 0; k < edits.size(); ++k) size += std::string_view(edits[k].text).size();
  return size;
}

// The UTF-8 upload with the edits, built front to back, with kGiveBack while
// the pages of the upload already copied are given back to the system. The
// edits are sorted, apart, and inside the upload.
template <typename Edits>
std::string spliceUtf8(std::string& upload, const Edits& edits, UploadPages pages) {
  size_t size = upload.size() + textBytes(edits);
  for (size_t k = 0; k < edits.size(); ++k) size -= edits[k].end - edits[k].begin;
  std::string out;
  hugePages::Reserve(out, size + kMark.size());
  // A large upload was read into huge pages where the system offers them:
  // it is given back in whole ones, as splitting one costs more than copying
  // it. A smaller one goes back page by page.
  const uintptr_t page = upload.size() >= (size_t{32} << 20)
                             ? uintptr_t{2} << 20
                             : static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t released = reinterpret_cast<uintptr_t>(upload.data());
  released = (released + page - 1) & ~(page - 1);  // the first whole page
  const size_t slice =
      pages == UploadPages::kGiveBack ? std::max<size_t>(page * 4, size_t{1} << 20) : upload.size();
  auto copyUpTo = [&](size_t from, size_t to) {
    while (from < to) {
      const size_t end = to - from > slice ? from + slice : to;
      out.append(upload, from, end - from);
      from = end;
      const uintptr_t upTo = reinterpret_cast<uintptr_t>(upload.data() + from) & ~(page - 1);
      if (pages == UploadPages::kGiveBack && upTo > released) {
        ::madvise(reinterpret_cast<void*>(released), upTo - released, MADV_DONTNEED);
        released = upTo;
      }
    }
  };
  size_t at = 0;
  for (size_t k = 0; k < edits.size(); ++k) {
    copyUpTo(at, edits[k].begin);
    out.append(std::string_view(edits[k].text));
    at = edits[k].end;
  }
  copyUpTo(at, upload.size());
  std::string().swap(upload);
  return out;
}

// True when the decoder's reading of the bytes in front of a boundary may
// depend on the bytes after it: an EUC-KR lead byte it could not pair with
// the old next byte might pair with the new one, a lone UTF-16 lead surrogate
// might meet a trail surrogate, and a partial last unit of UTF-16 or UTF-32
// would take the new bytes into it. Markup in front of a caption's place is
// ASCII, so the readers' places never are.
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

// The decoded text with the edits in place.
template <typename Edits>
std::string splicedText(std::string_view decoded, const Edits& edits) {
  std::string out;
  hugePages::Reserve(out, decoded.size() + textBytes(edits) + kMark.size());
  size_t at = 0;
  for (size_t k = 0; k < edits.size(); ++k) {
    out.append(decoded.substr(at, edits[k].begin - at));
    out.append(std::string_view(edits[k].text));
    at = edits[k].end;
  }
  out.append(decoded.substr(at));
  return out;
}

// The text as UTF-8 with a mark: the copy of an upload whose own encoding
// cannot hold the edits, rather than a file in two encodings.
std::string withMark(std::string text) {
  if (std::string_view(text).substr(0, kMark.size()) != kMark) text.insert(0, kMark);
  return text;
}

// Edits is a list of TextEdit or of anything with the same three members.
// `decoded` is DecodeAs(upload, encoding) when `known`, else empty.
template <typename Edits>
Result<std::string> spliceEdits(std::string upload, bool known, Decoded decoded, const Edits& edits,
                                Unencodable unencodable, UploadPages pages) {
  if (upload.size() < 2) return Fail("empty file");
  if (edits.size() == 0) return upload;
  const Encoding encoding = known ? decoded.encoding : ConveCharset::DetectEncoding(upload);
  size_t last = markLength(encoding);
  for (size_t k = 0; k < edits.size(); ++k) {
    if (edits[k].begin < last || edits[k].end < edits[k].begin) return Fail("edit out of place");
    last = edits[k].end;
  }

  if (encoding == Encoding::kUtf8 || encoding == Encoding::kUtf8Bom) {
    // The decoded text is the upload itself: the places need no mapping,
    // only the check that none cuts a character.
    ConveCharset::SourceMapper check(upload, encoding);
    for (size_t k = 0; k < edits.size(); ++k) {
      size_t begin = edits[k].begin, end = edits[k].end;
      if (!check.Map(begin) || !check.Map(end)) return Fail("edit out of place");
    }
    std::string copy = spliceUtf8(upload, edits, pages);
    // Without a mark, UTF-8 is known by its three-byte characters; where the
    // edits took the last of them away, the mark keeps the copy UTF-8 (plain
    // ASCII reads the same either way and needs none). The copy is as
    // well-formed as the upload, since each cut falls between characters: a
    // three-byte character in a new text or anywhere in the copy settles it,
    // and only without one is the whole check needed.
    bool longInEdits = false;
    for (size_t k = 0; k < edits.size() && !longInEdits; ++k) {
      longInEdits = hasThreeByteLead(std::string_view(edits[k].text));
    }
    if (encoding == Encoding::kUtf8 && !longInEdits && !hasThreeByteLead(copy) &&
        ConveCharset::NeedsMarkToStayUtf8(copy)) {
      copy.insert(0, kMark);
    }
    return copy;
  }

  // The places in the upload's bytes, counted in the decoded text where the
  // writer gave it, and then the decoded text given back.
  std::vector<size_t> offsets(edits.size() * 2);
  {
    ConveCharset::SourceMapper mapper(upload, encoding, decoded.text);
    for (size_t k = 0; k < edits.size(); ++k) {
      offsets[2 * k] = edits[k].begin;
      offsets[2 * k + 1] = edits[k].end;
      if (!mapper.Map(offsets[2 * k]) || !mapper.Map(offsets[2 * k + 1])) {
        return Fail("edit out of place");
      }
    }
  }
  // The copy is written into the decoded text's buffer, whose pages are in
  // use already: new ones would each cost a fault. (The decoded text is
  // seldom shorter than the copy: two bytes of CP949 or UTF-16 make two or
  // three of UTF-8.)
  std::string copy = std::move(decoded.text);
  copy.clear();
  auto decodedUpload = [&] { return ConveCharset::DecodeAs(upload, encoding); };
  std::string want;  // the copy's text, where the bytes around an edit might join
  for (size_t k = 0; k < edits.size() && want.empty(); ++k) {
    if (mayJoinAt(upload, offsets[2 * k], encoding)) want = splicedText(decodedUpload(), edits);
  }

  // Room for a mark, and for UTF-16's two bytes where UTF-8 has one.
  hugePages::Reserve(copy, upload.size() + textBytes(edits) + upload.size() / 8 + kMark.size());
  bool encoded = true;
  size_t at = 0;
  for (size_t k = 0; k < edits.size(); ++k) {
    copy.append(upload, at, offsets[2 * k] - at);
    const std::string_view text(edits[k].text);
    if (unencodable == Unencodable::kCharacterReference) {
      copy.append(ConveCharset::EncodeWithReferences(text, encoding));
    } else if (!ConveCharset::AppendEncoded(copy, text, encoding)) {
      encoded = false;
      break;
    }
    at = offsets[2 * k + 1];
  }
  if (!encoded) return withMark(splicedText(decodedUpload(), edits));
  copy.append(upload, at);
  std::string().swap(upload);
  // CP949 pairs can line up as UTF-8 and would then be read as such.
  if (encoding == Encoding::kEucKr && ConveCharset::DetectEncoding(copy) != Encoding::kEucKr) {
    return withMark(want.empty() ? ConveCharset::DecodeAs(copy, encoding) : std::move(want));
  }
  if (!want.empty() && ConveCharset::DecodeAs(copy, encoding) != want) {
    return withMark(std::move(want));
  }
  return copy;
}

}  // namespace

std::string PackedTextsFor(std::span<const std::string> values) {
  size_t valueBytes = 0;
  for (const std::string& value : values) valueBytes += value.size();
  std::string texts;
  hugePages::Reserve(texts, valueBytes + valueBytes / 4 + 64);
  return texts;
}

Result<std::string> SpliceCopy(std::string upload, std::span<const TextEdit> edits,
                               Unencodable unencodable) {
  return spliceEdits(std::move(upload), false, Decoded{}, edits, unencodable, UploadPages::kKeep);
}

Result<std::string> SpliceCopy(std::string upload, Decoded decoded, std::span<const TextEdit> edits,
                               Unencodable unencodable, UploadPages pages) {
  return spliceEdits(std::move(upload), true, std::move(decoded), edits, unencodable, pages);
}

namespace {

Result<std::string> spliceUnpacked(std::string upload, bool known, Decoded decoded,
                                   std::span<const PackedEdit> edits, std::string_view texts,
                                   Unencodable unencodable) {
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
  return spliceEdits(std::move(upload), known, std::move(decoded), Unpacked{edits, texts},
                     unencodable, UploadPages::kKeep);
}

}  // namespace

Result<std::string> SpliceCopy(std::string upload, std::span<const PackedEdit> edits,
                               std::string_view texts, Unencodable unencodable) {
  return spliceUnpacked(std::move(upload), false, Decoded{}, edits, texts, unencodable);
}

Result<std::string> SpliceCopy(std::string upload, Decoded decoded,
                               std::span<const PackedEdit> edits, std::string_view texts,
                               Unencodable unencodable) {
  return spliceUnpacked(std::move(upload), true, std::move(decoded), edits, texts, unencodable);
}

}  // namespace formats
