/*
 * Checks SpliceCopy, which replaces stretches of an uploaded file and leaves the bytes around them
 * as they were. Edits give places in the text decoded to UTF-8, so the function has to carry them
 * over to the upload's own encoding, and it falls back to a whole UTF-8 copy where the new text
 * does not fit. One table pins exact bytes, a second lists edits to refuse, and a random test
 * compares the results with Splice, a plain model that works on the decoded text.
 */
#include "formats/splice.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/conv.h"

namespace {

using ConveCharset::Encoding;
using formats::TextEdit;
using formats::Unencodable;

// The byte order mark as UTF-8. The decoded text of a marked upload starts with these three bytes,
// for UTF-16 as well, so the first place that can be edited there is 3.
const std::string kMark = "\xEF\xBB\xBF";
const std::string kAn = "\xEC\x95\x88";         // 안
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, outside CP949
const std::string kAnEucKr = "\xBE\xC8";        // 안 in CP949
// The length is passed because UTF-16 literals hold zero bytes, at which a plain string
// constructor would stop.
std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

// Edits must be sorted and must not overlap, or e.begin - at wraps around and text is copied
// twice. For "abc" with an edit of 1 to 2 giving X, it appends a and X, moves at to 2 and ends
// with c. Equal begin and end make an insertion.
std::string Splice(std::string_view text, const std::vector<TextEdit>& edits) {
  std::string out;
  size_t at = 0;
  for (const auto& e : edits) {
    out.append(text.substr(at, e.begin - at)).append(e.text);
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

TEST(SpliceCopy, ReplacesOnlyTheEditedBytesInTheUploadsEncoding) {
  struct Case {
    const char* name;
    std::string upload;
    // Places count bytes of the decoded text, where a stray byte or a lone surrogate has become
    // U+FFFD and takes three. In the UTF-16LE case the mark takes 3, a 1, the lone surrogate 3 and
    // the line feed 1, which puts b at 8.
    std::vector<TextEdit> edits;
    Unencodable unencodable;
    std::string want;
  };
  // In the lone lead byte case, C8 in front of A forms no character. If 안, bytes BE C8, took the
  // place of A, then C8 and BE would be read as a pair, so the copy becomes UTF-8 with a mark.
  // Under kCharacterReference the emoji is written as its decimal number, 0x1F600 being 128512,
  // and the ampersand next to it is not escaped.
  const Case cases[] = {
      {"no edits: the upload itself",
       "a\r\n" + kAn,
       {},
       Unencodable::kWholeCopyUtf8,
       "a\r\n" + kAn},
      {"UTF-8: bytes around stay",
       "1\n" + kAn + "\n" + kAn,
       {{2, 5, "<b>&"}},
       Unencodable::kWholeCopyUtf8,
       "1\n<b>&\n" + kAn},
      {"UTF-8: an insertion and an edit that meet",
       "ab" + kAn,
       {{1, 1, "X"}, {1, 2, "Y"}, {2, 5, kEmoji}},
       Unencodable::kWholeCopyUtf8,
       "aXY" + kEmoji},
      {"UTF-8: the last three-byte character edited away brings a mark",
       kAn + "\n\xC3\xA9",
       {{0, 3, "x"}},
       Unencodable::kWholeCopyUtf8,
       kMark + "x\n\xC3\xA9"},
      {"UTF-8 with mark: offsets count the mark",
       kMark + "a\r\nb",
       {{6, 7, kAn}},
       Unencodable::kWholeCopyUtf8,
       kMark + "a\r\n" + kAn},
      {"UTF-8 with mark: a stray byte is a character of its own",
       kMark + "a\xB5"
               "b",
       {{4, 5, "x"}},
       Unencodable::kWholeCopyUtf8,
       kMark + "axb"},
      {"UTF-16LE: units around stay, a lone surrogate too",
       Bytes("\xFF\xFE"
             "a\x00"
             "\x00\xD8"
             "\n\x00"
             "b\x00",
             10),
       {{3 + 1 + 3 + 1, 3 + 1 + 3 + 1 + 1, kAn}},
       Unencodable::kWholeCopyUtf8,
       Bytes("\xFF\xFE"
             "a\x00"
             "\x00\xD8"
             "\n\x00"
             "\x48\xC5",
             10)},
      {"UTF-16BE: a surrogate pair is one character",
       Bytes("\xFE\xFF\xD8\x3D\xDE\x00\x00z", 8),
       {{7, 8, kEmoji}},
       Unencodable::kWholeCopyUtf8,
       Bytes("\xFE\xFF\xD8\x3D\xDE\x00\xD8\x3D\xDE\x00", 10)},
      {"EUC-KR: Hangul, a stray byte and an ASCII trail stay",
       kAnEucKr + "\x80" +
           "\xC8"
           "A" +
           "x" + kAnEucKr,
       {{3 + 3 + 3 + 1, 3 + 3 + 3 + 1 + 1, "y" + kAn}},
       Unencodable::kWholeCopyUtf8,
       kAnEucKr +
           "\x80\xC8"
           "A"
           "y" +
           kAnEucKr + kAnEucKr},
      {"EUC-KR: a lone lead byte in front that the new text would pair: whole UTF-8",
       "a\xC8"
       "A\n" +
           kAnEucKr,
       {{4, 5, kAn}},
       Unencodable::kWholeCopyUtf8,
       kMark + "a\xEF\xBF\xBD" + kAn + "\n" + kAn},
      {"EUC-KR: a character outside CP949 as a reference",
       "a" + kAnEucKr,
       {{1, 4, kEmoji + "&"}},
       Unencodable::kCharacterReference,
       "a&#128512;&"},
      {"EUC-KR: a character outside CP949 makes a whole UTF-8 copy",
       "a" + kAnEucKr + "\n" + kAnEucKr,
       {{1, 4, kEmoji}},
       Unencodable::kWholeCopyUtf8,
       kMark + "a" + kEmoji + "\n" + kAn},
  };
  for (const auto& c : cases) {
    auto copy = formats::SpliceCopy(c.upload, c.edits, c.unencodable);
    ASSERT_TRUE(copy) << c.name << ": " << copy.error();
    EXPECT_EQ(*copy, c.want) << c.name;
  }
}

TEST(SpliceCopy, RefusesEditsOutOfPlace) {
  struct Case {
    const char* name;
    std::string upload;
    std::vector<TextEdit> edits;
  };
  // Place 2 lies inside 안, which covers 1 to 4, and place 4 inside the emoji, which covers 3 to 7
  // behind the mark. The mark cannot be edited, not even as a whole, as 0 to 3 shows. The one-byte
  // upload is refused although its edit is in range.
  const Case cases[] = {
      {"unsorted", "abcdef", {{3, 4, ""}, {1, 2, ""}}},
      {"overlapping", "abcdef", {{1, 3, ""}, {2, 4, ""}}},
      {"end before begin", "abcdef", {{3, 2, ""}}},
      {"past the end", "abcdef", {{5, 7, ""}}},
      {"inside a UTF-8 character", "a" + kAn, {{2, 4, ""}}},
      {"inside a decoded EUC-KR character", "a" + kAnEucKr, {{2, 4, ""}}},
      {"into the UTF-8 mark", kMark + "ab", {{2, 4, ""}}},
      {"into the UTF-16 mark",
       Bytes("\xFF\xFE"
             "a\x00",
             4),
       {{0, 3, ""}}},
      {"inside a UTF-16 surrogate pair's decoding",
       Bytes("\xFE\xFF\xD8\x3D\xDE\x00", 6),
       {{4, 7, ""}}},
      {"too short to be a file", "a", {{0, 1, ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(formats::SpliceCopy(c.upload, c.edits, Unencodable::kWholeCopyUtf8)) << c.name;
  }
}

// Random uploads in every encoding, malformed bytes included, with random
// edits on character boundaries of the decoded text: the copy decodes to the
// spliced text, keeps its encoding, and keeps every byte before the first and
// after the last edit.
TEST(SpliceCopy, CopyDecodesToTheSplicedTextAndKeepsTheBytesAround) {
  // The seed is fixed, so a failing round comes up again on the next run.
  std::mt19937 rng(24);
  const std::vector<std::string> texts = {"", "a", kAn, "<br>", "&", "\r\n", kAn + " " + kAn};
  // EUC-KR rounds draw from the first three entries, so pieces that CP949 lacks have to stay
  // behind those.
  const std::vector<std::string> utf8Bits = {"a", "\n", kAn, "\xC3\xA9", kEmoji, " "};
  const Encoding encodings[] = {Encoding::kUtf8,    Encoding::kUtf8Bom, Encoding::kUtf16LE,
                                Encoding::kUtf16BE, Encoding::kUtf32LE, Encoding::kUtf32BE,
                                Encoding::kEucKr};
  // 560 rounds over seven encodings give 80 for each, less the ones skipped below.
  for (int round = 0; round < 560; ++round) {
    const Encoding enc = encodings[round % std::size(encodings)];
    const bool utf32 = enc == Encoding::kUtf32LE || enc == Encoding::kUtf32BE;
    // Starting with 안 keeps the upload from being plain ASCII, whatever pieces follow.
    std::string text = kAn;
    // EUC-KR uploads hold only what CP949 can.
    const size_t bits = enc == Encoding::kEucKr ? 3 : utf8Bits.size();
    for (int k = rng() % 20; k > 0; --k) text += utf8Bits[rng() % bits];
    std::string upload = ConveCharset::EncodeForCopy(text, enc);
    // Malformed bytes, which the decoders turn into U+FFFD.
    if (rng() % 3 == 0) {
      // The UTF-32 junk reads as 0x00DCDC00 in either byte order, which is beyond the last code
      // point. Unmarked UTF-8 gets no junk.
      const std::string junk = enc == Encoding::kEucKr ? std::string(
                                                             "\x80\xC8"
                                                             "A",
                                                             3)
                               : enc == Encoding::kUtf8    ? std::string()
                               : enc == Encoding::kUtf8Bom ? std::string("\xFF")
                               : utf32                     ? std::string("\0\xDC\xDC\0", 4)
                                                           : std::string("\x00\xDC", 2);
      // An even place keeps the two-byte units whole. When the size is odd, the junk goes in front
      // of the last byte.
      upload.insert(upload.size() - (upload.size() % 2), junk);
      // A partial last unit, which an edit at the end must not complete.
      if (utf32 && rng() % 2) upload += "A";
    }
    // Junk can make the upload pass for another encoding, and such a round would not test enc.
    if (ConveCharset::DetectEncoding(upload) != enc) continue;
    const std::string decoded = ConveCharset::DecodeAs(upload, enc);
    std::vector<size_t> bounds;
    for (size_t i = (enc == Encoding::kUtf8 || enc == Encoding::kEucKr) ? 0 : 3;
         i <= decoded.size(); ++i) {
      // Bytes of the form 10xxxxxx continue a character, and other bytes start one. The end of the
      // text is a boundary too.
      if (i == decoded.size() || (decoded[i] & 0xC0) != 0x80) bounds.push_back(i);
    }
    std::vector<size_t> picked;
    for (size_t b : bounds) {
      if (rng() % 4 == 0) picked.push_back(b);
    }
    std::vector<TextEdit> edits;
    // The picks are in rising order, so pairing neighbours gives sorted edits that do not overlap;
    // of five picks the fifth is left over. An edit here covers at least one character, so pure
    // insertions are left to the table above.
    for (size_t k = 0; k + 1 < picked.size(); k += 2) {
      edits.push_back({picked[k], picked[k + 1], texts[rng() % texts.size()]});
    }
    auto copy = formats::SpliceCopy(upload, edits, Unencodable::kWholeCopyUtf8);
    ASSERT_TRUE(copy) << copy.error();
    // A writer that gives what it decoded (places then counted in the text)
    // or has the upload's pages given back gets the same copy.
    const bool utf8 = enc == Encoding::kUtf8 || enc == Encoding::kUtf8Bom;
    auto known = formats::SpliceCopy(upload, formats::Decoded{enc, utf8 ? "" : decoded}, edits,
                                     Unencodable::kWholeCopyUtf8, formats::UploadPages::kGiveBack);
    ASSERT_TRUE(known) << known.error();
    // Both calls must agree byte for byte. The upload is read again further down, so its contents
    // have to survive the giving back of its pages.
    EXPECT_EQ(*known, *copy);
    const std::string want = Splice(decoded, edits);
    const Encoding got = ConveCharset::DetectEncoding(*copy);
    // Where the copy cannot stay in the upload's encoding it is UTF-8 with a
    // mark (plain ASCII needs none).
    const std::string back = ConveCharset::DecodeAs(*copy, got);
    EXPECT_TRUE(back == want || (got != enc && back == kMark + want)) << back;
    // With no edit, even malformed bytes and a partial last unit have to come back unchanged.
    if (edits.empty()) {
      EXPECT_EQ(*copy, upload);
      continue;
    }
    if (got != enc) continue;  // a mark was added or the copy became UTF-8
    std::vector<size_t> around = {edits.front().begin, edits.back().end};
    // Turns both places from offsets in the decoded text into offsets in the upload, within the
    // same vector. The comparisons below index raw bytes and would be wrong without it.
    ASSERT_TRUE(ConveCharset::SourceOffsets(upload, enc, around));
    EXPECT_EQ(copy->substr(0, around[0]), upload.substr(0, around[0]));
    // The tail is measured from the end, because the edits can make the copy longer or shorter
    // than the upload.
    const size_t tail = upload.size() - around[1];
    EXPECT_EQ(copy->substr(copy->size() - tail), upload.substr(around[1]));
  }
}

}  // namespace
