/*
 * Reports the captions that a dialect's finder meets in an XML text, and makes a copy of a stored
 * document in which only changed captions are rewritten. The finder drives everything: it calls
 * back once per caption, and its error is passed on or, for the places, turned into an empty list.
 * For a copy, the new values are paired with captions purely by the finder's order, escaped,
 * turned into byte-range edits and spliced into the stored bytes.
 */
#include "formats/xml_save.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/save_copy.h"
#include "text/utf8.h"

namespace formats {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Only the first line feed decides: "a\r\nb\nc" gives CR LF, while a text without a line feed, or
// starting with one, gives LF.
std::string_view DocumentLineEnd(std::string_view text) {
  size_t lf = text.find('\n');
  return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

Result<CaptionBatches> ReadXmlCaptions(XmlCaptionFinder find, std::string_view text) {
  // The captions are a small part of a document.
  Batcher batcher(text.size() / 8);
  Result<void> read = find(text, [&](const XmlCaption& c) { batcher.Add(c.text); });
  if (!read) return Fail(read.error());
  return std::move(batcher).Finish();
}

std::vector<CaptionPlace> XmlCaptionPlaces(XmlCaptionFinder find, std::string_view text) {
  std::vector<CaptionPlace> places;
  Result<void> read = find(text, [&](const XmlCaption& c) {
    // The size is read before the entry is added, so numbering starts at 1.
    places.push_back(CaptionPlace{static_cast<int64_t>(places.size()) + 1, c.start, c.end});
  });
  if (!read) return {};
  return places;
}

Result<std::vector<XmlCaption>> CollectXmlCaptions(XmlCaptionFinder find, std::string_view text) {
  std::vector<XmlCaption> all;
  Result<void> read = find(text, [&](const XmlCaption& c) { all.push_back(c); });
  if (!read) return Fail(read.error());
  return all;
}

// Unchanged bytes are copied in runs: for "a<b" the "a" is flushed, "&lt;" appended, run moves to
// 2, and the last flush adds "b".
void AppendXmlText(std::string& out, std::string_view value, std::string_view lineBreak) {
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  const size_t n = value.size();
  auto flush = [&](size_t upto) { out.append(value.data() + run, upto - run); };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>') {
      ++i;
      continue;
    }
    std::string_view with;
    size_t len = 1;
    if (c == '&') {
      with = "&amp;";
    } else if (c == '<') {
      with = "&lt;";
    } else if (c == '>') {
      with = "&gt;";
    } else if (c == '\t') {
      ++i;
      continue;
    } else if (c < 0x20) {
      // A raw CR or LF ends here too; only kLineBreakSign yields a line break.
      with = kReplacement;
    } else if (value.compare(i, kLineBreakSign.size(), kLineBreakSign) == 0) {
      // Tested before decoding, which would pass a valid sign through as ordinary text. The
      // replacement goes out unescaped.
      with = lineBreak;
      len = kLineBreakSign.size();
    } else {
      // U+FFFE and U+FFFF, which XML cannot hold, become one U+FFFD; so
      // does each byte of an ill-formed sequence.
      const text::Utf8Decoded d = text::Utf8Decode(value, i);
      if (d.ok && d.cp != 0xFFFE && d.cp != 0xFFFF) {
        i += d.length;
        continue;
      }
      with = kReplacement;
      if (d.ok) len = d.length;
    }
    flush(i);
    out.append(with);
    i += len;
    run = i;
  }
  flush(n);
}

Result<std::vector<TextEdit>> XmlEdits(const XmlDialect& dialect, std::string_view text,
                                       const std::vector<std::string>& values) {
  const std::string_view lineBreak =
      dialect.lineBreak != nullptr ? std::string_view(dialect.lineBreak) : DocumentLineEnd(text);
  std::vector<TextEdit> edits;
  size_t i = 0;
  Result<void> read = dialect.find(text, [&](const XmlCaption& c) {
    // Counts skipped captions too, otherwise later values would shift onto the wrong caption.
    const size_t at = i++;
    if (at >= values.size() || values[at] == c.text || c.pieces.empty()) return;
    bool first = true;
    for (const xmlReader::Range& piece : c.pieces) {
      if (first) {
        // The first piece takes the whole new value and the others are emptied: with pieces 10-14
        // and 20-25, bytes 14 to 20 between them stay.
        TextEdit e{piece.begin, piece.end, {}};
        AppendXmlText(e.text, values[at], lineBreak);
        edits.push_back(std::move(e));
        first = false;
      } else if (piece.end > piece.begin) {
        edits.push_back(TextEdit{piece.begin, piece.end, {}});
      }
    }
  });
  if (!read) return Fail(read.error());
  // Titles that nest are counted in the order they start, not the order of
  // their texts.
  std::sort(edits.begin(), edits.end(),
            [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
  return edits;
}

Result<std::string> MakeXmlCopy(const XmlDialect& dialect, std::string stored,
                                std::vector<std::string> values) {
  if (stored.size() < 2) return Fail("empty file");
  // UTF-8 is read where it lies; other encodings are decoded for the reading,
  // and the splice maps the places back to the stored bytes.
  Decoded decoded;
  // The result may point into stored or decoded, so neither may be moved before the edits are
  // computed.
  const std::string* text = ConveCharset::DecodedText(stored, decoded.text, &decoded.encoding);
  Result<std::vector<TextEdit>> found = XmlEdits(dialect, *text, values);
  if (!found) return Fail(found.error());
  // The edits own their text, so the values can go; swapping releases the memory, which clear()
  // need not do.
  std::vector<std::string>().swap(values);
  // The save of a large document must not hold it twice.
  return SpliceCopy(std::move(stored), std::move(decoded), *found, Unencodable::kCharacterReference,
                    UploadPages::kGiveBack);
}

SaveReply SaveXmlCopy(const XmlDialect& dialect, const std::string& payload,
                      const std::string& uploadName, const std::string& outputName) {
  return SaveCopy(payload, uploadName, outputName,
                  [&](std::string stored, std::vector<std::string> values) {
                    // Both arguments are moved on, so no second copy of the document is held here.
                    return MakeXmlCopy(dialect, std::move(stored), std::move(values));
                  });
}

}  // namespace formats
