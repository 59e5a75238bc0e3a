#include "formats/conv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formats/euckr_table.h"

namespace {

using ConveCharset::Encoding;

std::string Utf8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

const std::string kFFFD = "\xEF\xBF\xBD";
const std::string kMark = "\xEF\xBB\xBF";

struct DecodeCase {
  const char* name;
  std::string input;
  std::optional<std::string> want;
};

TEST(GetUTF8buffer, ChoosesTheDecoderFromTheFirstBytes) {
  const DecodeCase cases[] = {
      {"empty", "", std::nullopt},
      {"one byte", "A", std::nullopt},
      {"UTF-8 with mark comes back unchanged", kMark + "1\r\n\xEC\x95\x88\xFF",
       kMark + "1\r\n\xEC\x95\x88\xFF"},
      {"UTF-16LE mark is kept as U+FEFF", std::string("\xFF\xFE\x41\x00", 4), kMark + "A"},
      {"UTF-16BE mark is kept as U+FEFF", std::string("\xFE\xFF\x00\x41", 4), kMark + "A"},
      {"bare UTF-16BE mark is not empty", "\xFE\xFF", kMark},
      {"odd UTF-16 ends in U+FFFD", std::string("\xFF\xFE\x41\x00\x42", 5), kMark + "A" + kFFFD},
      {"UTF-8 without mark stays UTF-8", "\xEC\x95\x88\xEB\x85\x95 hi",
       "\xEC\x95\x88\xEB\x85\x95 hi"},
      {"plain ASCII", "1\n00:00", "1\n00:00"},
      {"EUC-KR Hangul", "\xB0\xA1", "\xEA\xB0\x80"},
      {"EUC-KR with ASCII around", "<p>\xBE\xC8\xB3\xE7</p>", "<p>\xEC\x95\x88\xEB\x85\x95</p>"},
      {"FF FE wins over EUC-KR content", "\xFF\xFE\xB0\xA1", kMark + Utf8(0xA1B0)},
      {"EF BB alone is no mark", "\xEF\xBB", Utf8(0x7664)},
      // FF FE 00 00 is UTF-32LE, not UTF-16LE with a NUL.
      {"UTF-32LE mark is kept as U+FEFF", std::string("\xFF\xFE\0\0\x00\xF6\x01\0", 8),
       kMark + Utf8(0x1F600)},
      {"UTF-32BE", std::string("\0\0\xFE\xFF\0\0\xAC\x00", 8), kMark + "\xEA\xB0\x80"},
      {"UTF-32: surrogate, past U+10FFFF, partial last unit",
       std::string("\xFF\xFE\0\0\x00\xD8\0\0\0\0\x11\0A\0\0\0B\0", 18),
       kMark + kFFFD + kFFFD + "A" + kFFFD},
      {"invalid UTF-8 is EUC-KR", "a\xC0\x80", "a" + kFFFD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConveCharset::GetUTF8buffer(c.input), c.want) << c.name;
  }
}

TEST(GetUTF8bufferFile, ReportsReadErrorsAndEmptyFiles) {
  auto dir = std::filesystem::temp_directory_path() / ("conv_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::string& data) {
    std::ofstream(dir / name, std::ios::binary) << data;
    return (dir / name).string();
  };
  auto missing = ConveCharset::GetUTF8bufferFile((dir / "missing").string());
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.error(), "empty file");
  for (const char* data : {"", "x"}) {
    auto r = ConveCharset::GetUTF8bufferFile(write("small", data));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "empty file");
  }
  auto ok = ConveCharset::GetUTF8bufferFile(write("ok", "\xB0\xA1"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "\xEA\xB0\x80");
  std::filesystem::remove_all(dir);
}

uint32_t TableAt(int lead, int trail) {
  if (lead < 0x81 || lead > 0xFE || trail < 0x41 || trail > 0xFE) return 0;
  return ConveCharset::kEucKrIndex[(lead - 0x81) * 190 + (trail - 0x41)];
}

TEST(EucKr, TableIsTheWhatwgIndex) {
  size_t mapped = 0;
  for (size_t i = 0; i < ConveCharset::kEucKrIndexSize; ++i)
    mapped += ConveCharset::kEucKrIndex[i] != 0;
  EXPECT_EQ(mapped, 17048u);
  const struct {
    int lead, trail;
    uint32_t cp;
  } anchors[] = {{0x81, 0x41, 0xAC02}, {0xB0, 0xA1, 0xAC00}, {0xA1, 0xA1, 0x3000},
                 {0xA2, 0xE6, 0x20AC}, {0xA2, 0xE7, 0x00AE}, {0xC8, 0xFE, 0xD79D},
                 {0xFD, 0xFE, 0x8A70}, {0x81, 0x5B, 0}};
  for (const auto& a : anchors)
    EXPECT_EQ(TableAt(a.lead, a.trail), a.cp) << std::hex << a.lead << a.trail;
}

// Every two-byte sequence against the decoding rules: a mapped pair is its
// character; an unmapped pair is U+FFFD, and an ASCII trail byte is then read
// again as itself; bytes below 0x80 pass through; 0x80 and 0xFF are U+FFFD.
TEST(EucKr, EveryTwoByteSequenceFollowsTheRules) {
  auto single = [](int b) -> std::string {
    if (b < 0x80) return std::string(1, static_cast<char>(b));
    return kFFFD;  // 0x80, 0xFF, or a lead byte at the end
  };
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      std::string in{static_cast<char>(lead), static_cast<char>(trail)};
      std::string want;
      if (lead >= 0x81 && lead <= 0xFE) {
        if (uint32_t cp = TableAt(lead, trail)) {
          want = Utf8(cp);
        } else {
          want = kFFFD + (trail < 0x80 ? std::string(1, static_cast<char>(trail)) : "");
        }
      } else {
        want = single(lead) + single(trail);
      }
      ASSERT_EQ(ConveCharset::ConvToUTF8(in, "euc-kr"), want) << std::hex << lead << " " << trail;
    }
    ASSERT_EQ(ConveCharset::ConvToUTF8(std::string(1, static_cast<char>(lead)), "euc-kr"),
              single(lead));
  }
}

TEST(EucKr, LongRunsOfErrorsAndCharacters) {
  std::string bad(1000, '\x80'), badWant;
  for (int i = 0; i < 1000; ++i) badWant += kFFFD;
  EXPECT_EQ(ConveCharset::ConvToUTF8(bad, "euc-kr"), badWant) << "each lone byte grows to 3";
  std::string mixed, mixedWant;
  for (int i = 0; i < 500; ++i) {
    mixed +=
        "\xB0\xA1\x80"
        "a\xA2\xE7";
    mixedWant += "\xEA\xB0\x80" + kFFFD + "a\xC2\xAE";
  }
  EXPECT_EQ(ConveCharset::ConvToUTF8(mixed, "euc-kr"), mixedWant);
  // Tens of kilobytes, with ASCII runs of every length up to and beyond the
  // decoder's working buffer, so that runs and characters straddle its ends.
  std::string big, bigWant;
  for (size_t run = 1; big.size() < 100000; run = run * 3 / 2 + 1) {
    big += std::string(run, 'x') + "\xB0\xA1\xBE\xC8\x80";
    bigWant += std::string(run, 'x') + "\xEA\xB0\x80\xEC\x95\x88" + kFFFD;
  }
  EXPECT_EQ(ConveCharset::ConvToUTF8(big, "euc-kr"), bigWant);
  for (size_t run = 1; run <= 8; ++run) {
    std::string text, want;
    while (text.size() < 40000) {
      text += "\xBE\xC8" + std::string(run, 'x');
      want += "\xEC\x95\x88" + std::string(run, 'x');
    }
    EXPECT_EQ(ConveCharset::ConvToUTF8(text, "euc-kr"), want) << run;
  }
}

TEST(EucKr, Cp949EncoderRoundTripsEveryMappedCharacter) {
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x41; trail <= 0xFE; ++trail) {
      uint32_t cp = TableAt(lead, trail);
      if (!cp) continue;
      auto e = ConveCharset::EncodeAs("a" + Utf8(cp) + "b", Encoding::kEucKr);
      ASSERT_TRUE(e.complete) << std::hex << cp;
      ASSERT_EQ(e.bytes, std::string({'a', static_cast<char>(lead), static_cast<char>(trail), 'b'}))
          << std::hex << cp;
    }
  }
  for (uint32_t cp : {0x1F600u, 0x00E9u, 0xFFFDu, 0xFEFFu}) {
    auto e = ConveCharset::EncodeAs("x" + Utf8(cp), Encoding::kEucKr);
    EXPECT_FALSE(e.complete) << std::hex << cp;
    EXPECT_EQ(e.bytes, "x?");
  }
}

TEST(Utf16, SurrogatesAndOddBytes) {
  const struct {
    const char* name;
    std::string le;  // little-endian input without mark
    std::string want;
  } cases[] = {
      {"pair", std::string("\x3D\xD8\x00\xDE", 4), Utf8(0x1F600)},
      {"lone trail", std::string("\x00\xDE\x41\x00", 4), kFFFD + "A"},
      {"lead then letter: the letter is read again", std::string("\x3D\xD8\x41\x00", 4),
       kFFFD + "A"},
      {"lead at the end", std::string("\x41\x00\x3D\xD8", 4), "A" + kFFFD},
      {"lead and an odd byte at the end make one error", std::string("\x3D\xD8\x41", 3), kFFFD},
      {"NUL passes", std::string("\x00\x00", 2), std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConveCharset::ConvToUTF8(c.le, "utf-16le"), c.want) << c.name;
    std::string be = c.le;
    for (size_t i = 0; i + 1 < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    EXPECT_EQ(ConveCharset::ConvToUTF8(be, "utf-16be"), c.want) << c.name << " (BE)";
  }
}

TEST(EncodeForCopy, WritesTheFileOwnEncodingOrUtf8WithMark) {
  const std::string hangul = "\xEC\x95\x88";  // 안 (EUC-KR BE C8)
  const std::string emoji = Utf8(0x1F600);
  const struct {
    const char* name;
    std::string text;
    Encoding enc;
    std::string want;
  } cases[] = {
      {"UTF-8 stays", hangul, Encoding::kUtf8, hangul},
      {"ASCII stays", "abc", Encoding::kUtf8, "abc"},
      // Without a three-byte character it would read back as EUC-KR.
      {"UTF-8 that would read as EUC-KR gets a mark", "caf\xC3\xA9", Encoding::kUtf8,
       kMark + "caf\xC3\xA9"},
      {"UTF-8 mark is kept", kMark + hangul, Encoding::kUtf8Bom, kMark + hangul},
      {"UTF-8 mark is added", hangul, Encoding::kUtf8Bom, kMark + hangul},
      {"UTF-16LE with mark", kMark + "A" + emoji, Encoding::kUtf16LE,
       std::string("\xFF\xFE\x41\x00\x3D\xD8\x00\xDE", 8)},
      {"UTF-16BE mark is added", "A", Encoding::kUtf16BE, std::string("\xFE\xFF\x00\x41", 4)},
      {"UTF-32LE with mark", kMark + emoji, Encoding::kUtf32LE,
       std::string("\xFF\xFE\0\0\x00\xF6\x01\0", 8)},
      {"UTF-32BE mark is added", "A", Encoding::kUtf32BE, std::string("\0\0\xFE\xFF\0\0\0A", 8)},
      {"CP949", "a" + hangul, Encoding::kEucKr, "a\xBE\xC8"},
      {"CP949 cannot: whole copy UTF-8 with mark", hangul + emoji, Encoding::kEucKr,
       kMark + hangul + emoji},
      // 二 and 쇱 are EC A3 and BC EC in CP949: with 꽍 (84 9D) the bytes of 주석.
      {"CP949 bytes that read as UTF-8: UTF-8 with mark", "\xE4\xBA\x8C\xEC\x87\xB1\xEA\xBD\x8D",
       Encoding::kEucKr, kMark + "\xE4\xBA\x8C\xEC\x87\xB1\xEA\xBD\x8D"},
      {"CP949 cannot, late in the text", "a " + hangul + "\xC2\xB7 b" + emoji + hangul,
       Encoding::kEucKr, kMark + "a " + hangul + "\xC2\xB7 b" + emoji + hangul},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConveCharset::EncodeForCopy(c.text, c.enc), c.want) << c.name;
    EXPECT_EQ(ConveCharset::MoveForCopy(std::string(c.text), c.enc), c.want) << c.name;
  }
}

TEST(DetectEncoding, MatchesTheDecoderChoice) {
  const struct {
    std::string bytes;
    Encoding want;
  } cases[] = {
      {kMark + "x", Encoding::kUtf8Bom},
      {"\xFE\xFF", Encoding::kUtf16BE},
      {"\xFF\xFE", Encoding::kUtf16LE},
      {std::string("\xFF\xFE\0\0", 4), Encoding::kUtf32LE},
      {std::string("\0\0\xFE\xFF", 4), Encoding::kUtf32BE},
      {std::string("\xFF\xFE\0", 3), Encoding::kUtf16LE},
      {"a \xEC\x95\x88", Encoding::kUtf8},  // 안: three bytes
      {"\xB0\xA1", Encoding::kEucKr},
      {"\xEF\xBB", Encoding::kEucKr},
      {"abc", Encoding::kEucKr},  // ASCII reads the same either way
      // CP949 치킨 and 징 are also valid two-byte UTF-8 (ġŲ, ¡).
      {"1\r\n\xC4\xA1\xC5\xB2\r\n", Encoding::kEucKr},
      {"\xC2\xA1", Encoding::kEucKr},
      // Valid UTF-8 without a three-byte character that EUC-KR cannot decode.
      {"\xD1\x80", Encoding::kUtf8},
  };
  for (const auto& c : cases) EXPECT_EQ(ConveCharset::DetectEncoding(c.bytes), c.want) << c.bytes;
}

}  // namespace

namespace {

// Decoding slice by slice while giving the read bytes back must make the same
// text as decoding at once: over several slices, with lines of characters,
// broken pairs (a lead byte before a line feed, at the end) and long runs
// without a line feed.
TEST(DecodeReleasing, MakesTheSameTextAsDecodingAtOnce) {
  std::string bytes;
  for (int i = 0; bytes.size() < (size_t{9} << 20); ++i) {
    bytes += "\xB0\xA1\xB0\xA2 line ";
    bytes += std::to_string(i);
    if (i % 7 == 0) bytes += "\xB0";  // a lead byte before the line feed
    if (i % 5000 == 0) bytes += std::string(70000, 'x') + "\xC7\xD1";
    bytes += "\n";
  }
  bytes += "\xB0";  // and at the very end
  for (Encoding e : {Encoding::kEucKr, Encoding::kUtf16LE}) {
    std::string given = bytes;
    std::string text = ConveCharset::DecodeReleasing(given, e);
    EXPECT_TRUE(given.empty());
    EXPECT_EQ(text, ConveCharset::DecodeAs(bytes, e));
  }
}

}  // namespace

namespace {

// Offsets counted in the decoded text must be those the walk over the bytes
// finds, in every encoding, at every character boundary; with malformed bytes
// (U+FFFD, any length) the mapper walks. A cut inside a character is refused.
TEST(SourceMapper, CountsInTheDecodedTextAsTheWalkFinds) {
  std::mt19937 rng(17);
  const std::string pieces[] = {"a",        "\r\n",        "\xEC\x95\x88", "\xED\x9E\xA3",
                                "\xC2\xA7", Utf8(0x1F600), "\xEF\xBF\xBD"};
  const Encoding encodings[] = {Encoding::kUtf8Bom, Encoding::kUtf16LE, Encoding::kUtf16BE,
                                Encoding::kUtf32LE, Encoding::kUtf32BE, Encoding::kEucKr};
  const std::string junk[] = {std::string("\x00\xDC", 2), "\x80", std::string("\0\0\xDC\0", 4)};
  for (int round = 0; round < 300; ++round) {
    const Encoding enc = encodings[round % std::size(encodings)];
    std::string text;
    // EUC-KR holds neither the emoji nor U+FFFD; elsewhere U+FFFD may be a
    // character of the file's own.
    const size_t kinds = enc == Encoding::kEucKr ? 5 : std::size(pieces);
    for (int k = rng() % 30; k > 0; --k) text += pieces[rng() % kinds];
    std::string bytes = ConveCharset::EncodeForCopy(text, enc);
    if (round % 4 == 3) bytes.insert(bytes.size() / 2 & ~size_t{3}, junk[rng() % 3]);
    if (ConveCharset::DetectEncoding(bytes) != enc) continue;
    const std::string decoded = ConveCharset::DecodeAs(bytes, enc);
    std::vector<size_t> walked;
    for (size_t i = 0; i <= decoded.size(); ++i) {
      if (i == decoded.size() || (decoded[i] & 0xC0) != 0x80) walked.push_back(i);
    }
    std::vector<size_t> counted = walked;
    ASSERT_TRUE(ConveCharset::SourceOffsets(bytes, enc, walked));
    ConveCharset::SourceMapper mapper(bytes, enc, decoded);
    for (size_t& off : counted) ASSERT_TRUE(mapper.Map(off));
    EXPECT_EQ(counted, walked) << "round " << round;
    // A cut inside the mark (or, without one, past the end).
    ConveCharset::SourceMapper inside(bytes, enc, decoded);
    size_t cut = decoded.starts_with(kMark) ? 1 : decoded.size() + 1;
    EXPECT_FALSE(inside.Map(cut));
  }
}

}  // namespace

namespace {

// Appending gives what EncodeAs gives, for a caption's short text and for a
// long one, after what the buffer held.
TEST(AppendEncoded, WritesWhatEncodeAsWrites) {
  const std::string hangul = "\xEC\x95\x88 a";
  const std::string emoji = Utf8(0x1F600);
  for (Encoding enc : {Encoding::kEucKr, Encoding::kUtf16LE, Encoding::kUtf32BE, Encoding::kUtf8}) {
    for (const std::string& text : {hangul, hangul + emoji, std::string(), [&] {
                                      std::string s;
                                      while (s.size() < 3000) s += hangul;
                                      return s + emoji;
                                    }()}) {
      std::string out = "x";
      const bool complete = ConveCharset::AppendEncoded(out, text, enc);
      const ConveCharset::Encoded want = ConveCharset::EncodeAs(text, enc);
      EXPECT_EQ(out, "x" + want.bytes) << static_cast<int>(enc) << " " << text.size();
      EXPECT_EQ(complete, want.complete);
    }
  }
}

}  // namespace
