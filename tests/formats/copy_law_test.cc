// The copy's law, over every real caption file in the samples (all four
// formats) and over generated documents in every encoding: an unchanged save
// gives back the upload byte for byte (a file with nothing counted included);
// a save with every value changed reads back to the same count and exactly the
// values, and for SubRip and SAMI changes nothing outside the edited texts:
// every byte outside the captions' places stays, or, where the values hold
// characters an EUC-KR file cannot, the whole copy is UTF-8 with a mark and the
// text outside the captions stays. (What an XML copy keeps of the tree is
// checked beside the XML readers.)
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "caption_test_util.h"
#include "formats/conv.h"
#include "formats/finalcut.h"
#include "formats/premiere.h"
#include "formats/smi.h"
#include "formats/srt.h"
#include "formats/xml_save.h"

namespace {

using captiontest::FormatTest;
using ConveCharset::Encoding;
using Strings = std::vector<std::string>;

const std::string kSign = "\xE2\x86\xB5";
const std::string kMark = "\xEF\xBB\xBF";

// Edited values that CP949 can hold: Korean, markup look-alikes, references,
// quotes, line breaks, white space at the ends.
const Strings kEdits = {
    "\xEC\x88\x98\xEC\xA0\x95\xED\x96\x88\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4",  // 수정했습니다
    "Tom & Jerry's <b>bold</b> \"quoted\" &amp; &nbsp; a < b > c",
    "\xEC\xB2\xAB \xEC\xA4\x84" + kSign + "\xEB\x91\x98\xEC\xA7\xB8" + kSign,
    "<!-- \xEC\xA3\xBC\xEC\x84\x9D --> </> <SYNC Start=1><P>x</BODY>",
    "  \xEC\x95\x9E\xEB\x92\xA4 \xEA\xB3\xB5\xEB\xB0\xB1  ",
    kSign + kSign + "x",
};
// And some that it cannot: emoji, the euro sign, é.
const Strings kEditsOutsideCp949 = {
    "\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9 <i>",
    "\xEC\x95\x88\xEB\x85\x95 \xF0\x9F\x8E\xAC",
};

struct Kind {
  const char* name;
  FormatTest::Reader read;
  FormatTest::Writer write;
  // The bounds of the captions' places (decoded offsets) of a decoded text,
  // or false when it is refused; nullptr for the XML formats, whose tree
  // outside the edited texts is compared by their own tests.
  bool (*gaps)(const std::string& text, std::vector<size_t>& bounds);
  // True when the reader takes the decoded text for a document of its format.
  bool (*readable)(const std::string& text);
};

template <typename Doc>
void Bounds(const Doc& doc, std::vector<size_t>& bounds) {
  for (const auto& caption : doc.subs) {
    bounds.push_back(caption.textBegin);
    bounds.push_back(caption.textEnd);
  }
}

bool SrtBounds(const std::string& text, std::vector<size_t>& bounds) {
  auto doc = SrtParser::NewSRTParser(text);
  if (doc) Bounds(*doc, bounds);
  return doc.ok();
}

bool SmiBounds(const std::string& text, std::vector<size_t>& bounds) {
  auto doc = SmiParser::NewSMIParser(text);
  if (doc) Bounds(*doc, bounds);
  return doc.ok();
}

template <auto Bounds>
bool Readable(const std::string& text) {
  std::vector<size_t> bounds;
  return Bounds(text, bounds);
}

template <const formats::XmlDialect* Dialect>
bool XmlReadable(const std::string& text) {
  return formats::CollectXmlCaptions(Dialect->find, text).ok();
}

const Kind kSrt{"srt", SrtParser::ReadBatches, SrtParser::SaveData, SrtBounds, Readable<SrtBounds>};
const Kind kSmi{"smi", SmiParser::ReadBatches, SmiParser::SaveData, SmiBounds, Readable<SmiBounds>};
const Kind kApp{"app", premiereParser::ReadBatches, premiereParser::SaveData, nullptr,
                XmlReadable<&premiereParser::kDialect>};
const Kind kFcp{"fcp", finalcutParser::ReadBatches, finalcutParser::SaveData, nullptr,
                XmlReadable<&finalcutParser::kDialect>};

// The pieces of `s` outside [bounds[2k], bounds[2k+1]).
Strings Outside(std::string_view s, const std::vector<size_t>& bounds) {
  Strings out;
  size_t at = 0;
  for (size_t k = 0; k + 1 < bounds.size(); k += 2) {
    out.emplace_back(s.substr(at, bounds[k] - at));
    at = bounds[k + 1];
  }
  out.emplace_back(s.substr(at));
  return out;
}

// What lies outside the captions' places: the bytes of the file when
// `asBytes` (the decoded places mapped back to the file's bytes), else the
// decoded text without a leading mark. Empty when the file is refused.
Strings OutsideCaptions(const Kind& kind, const std::string& bytes, bool asBytes) {
  const Encoding enc = ConveCharset::DetectEncoding(bytes);
  const std::string text = ConveCharset::DecodeAs(bytes, enc);
  std::vector<size_t> bounds;
  if (!kind.gaps(text, bounds)) return {};
  if (asBytes) {
    EXPECT_TRUE(ConveCharset::SourceOffsets(bytes, enc, bounds));
    return Outside(bytes, bounds);
  }
  Strings out = Outside(text, bounds);
  if (out.front().starts_with(kMark)) out.front().erase(0, kMark.size());
  return out;
}

class CopyLaw : public FormatTest {
 protected:
  void Check(const Kind& kind, const std::string& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    const Strings captions = ReadCaptions(kind.read, bytes);

    auto same = SaveCopy(kind.write, bytes, captions);
    // What the reader refuses (an XML file of another kind, say), the writer
    // refuses too.
    const auto text = ConveCharset::GetUTF8buffer(bytes);
    const bool readable = text && kind.readable(*text);
    EXPECT_EQ(same.has_value(), readable) << "reader and writer disagree";
    if (!readable) return;
    ASSERT_TRUE(same) << "unchanged values refused";
    EXPECT_TRUE(*same == bytes) << "an unchanged save is not the upload";

    // Every value changed, first with characters the file's encoding holds
    // (every byte outside the captions stays), then with some it may not.
    for (const Strings* edits : {&kEdits, &kEditsOutsideCp949}) {
      Strings edited;
      for (size_t i = 0; i < captions.size(); ++i) {
        const std::string& value = (*edits)[i % edits->size()];
        // A value equal to the caption would be no edit.
        edited.push_back(value == captions[i] ? value + "!" : value);
      }
      auto copy = SaveCopy(kind.write, bytes, edited);
      ASSERT_TRUE(copy) << "edited values refused";
      EXPECT_EQ(ReadCaptions(kind.read, *copy), edited);
      if (!kind.gaps || captions.empty()) continue;
      const Encoding before = ConveCharset::DetectEncoding(bytes);
      const Encoding after = ConveCharset::DetectEncoding(*copy);
      const bool wholeUtf8 = before == Encoding::kEucKr && edits == &kEditsOutsideCp949;
      if (wholeUtf8) {
        EXPECT_EQ(after, Encoding::kUtf8Bom);
        EXPECT_EQ(OutsideCaptions(kind, *copy, false), OutsideCaptions(kind, bytes, false));
        continue;
      }
      // A UTF-8 file whose Korean went with the edits needs a mark to stay UTF-8.
      const bool marked = before == Encoding::kUtf8 && after == Encoding::kUtf8Bom;
      EXPECT_TRUE(after == before || marked) << static_cast<int>(after);
      Strings outside = OutsideCaptions(kind, *copy, true);
      if (marked) outside.front().erase(0, kMark.size());
      EXPECT_TRUE(outside == OutsideCaptions(kind, bytes, true))
          << "bytes outside the captions changed";
    }
  }
};

TEST_F(CopyLaw, EveryRealFile) {
  namespace fs = std::filesystem;
  const fs::path root = ZARVO_SAMPLES_DIR;
  if (!fs::exists(root)) GTEST_SKIP() << "samples not found at " << root;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    const Kind* kind = ext == ".srt"      ? &kSrt
                       : ext == ".smi"    ? &kSmi
                       : ext == ".fcpxml" ? &kFcp
                       : ext == ".xml"    ? &kApp
                                          : nullptr;
    if (kind == nullptr) continue;
    Check(*kind, captiontest::Sample(fs::relative(entry.path(), root).string()),
          entry.path().string());
    ++files;
  }
  EXPECT_GE(files, 20);
}

// Generated documents: captions drawn from the shapes real files hold, in
// every encoding an upload can have, with either line end.
std::string Pick(std::mt19937& rng, const Strings& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

const Strings kCaptionShapes = {
    "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94",  // 안녕하세요
    "<i>\xEA\xB8\xB0\xEC\x9A\xB8\xEC\x9E\x84</i>",
    "<font color=\"#ffff00\">\xEB\x85\xB8\xEB\x9E\x80</font> \xEA\xB8\x80\xEC\x94\xA8",
    "\xEC\xB9\x98\xED\x82\xA8<br>\xEC\xA7\x95",  // 치킨<br>징
    "<b><u>[music]</u></b>",
    "Tom &amp; Jerry &lt;3",
    "\xEC\xB2\xAB \xEC\xA4\x84<BR/>\xEB\x91\x98\xEC\xA7\xB8",
};

std::string MakeSrt(std::mt19937& rng, int n, const std::string& eol) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    s += std::to_string(i) + eol + "00:00:0" + std::to_string(i % 10) + ",000 --> 00:00:09,000" +
         eol;
    s += Pick(rng, kCaptionShapes) + eol;
    if (rng() % 3 == 0) s += Pick(rng, kCaptionShapes) + eol;
    if (i < n || rng() % 2) s += rng() % 4 == 0 ? " \t" + eol : eol;
  }
  return s;
}

std::string MakeSmi(std::mt19937& rng, int n, const std::string& eol) {
  std::string s = "<SAMI>" + eol + "<HEAD><STYLE><!-- P { color: white; } --></STYLE></HEAD>" +
                  eol + "<BODY>" + eol;
  if (rng() % 2) s += "<-- Open play menu" + eol;  // a stray line, as real files have
  for (int i = 1; i <= n; ++i) {
    s += "<SYNC Start=" + std::to_string(i * 1000) + "><P Class=KRCC>";
    if (rng() % 5 == 0) {
      s += "&nbsp;" + eol;
      continue;
    }
    s += (rng() % 2 ? eol : "") + Pick(rng, kCaptionShapes);
    if (rng() % 3 == 0) s += "\n" + Pick(rng, kCaptionShapes);
    s += eol;
    if (rng() % 3 == 0) s += "<P Class=ENCC>Hello <i>there</i>" + eol;
    if (rng() % 4 == 0) s += "<!-- <SYNC Start=1><P>hidden -->" + eol;
  }
  return s + "</BODY>" + eol + "</SAMI>" + eol;
}

std::string MakeApp(std::mt19937& rng, int n) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmeml version=\"4\"><sequence>"
      "<media><video><track>\n";
  for (int i = 0; i < n; ++i) {
    s += "<generatoritem id=\"g\"><effect><parameter><parameterid>str</parameterid>"
         "<name>Text</name><value>\xEC\x9E\x90\xEB\xA7\x89 " +
         std::to_string(rng() % 100) + "&#13;&amp;</value></parameter></effect></generatoritem>\n";
  }
  return s + "</track></video></media></sequence></xmeml>\n";
}

std::string MakeFcp(std::mt19937& rng, int n) {
  std::string s = "<fcpxml version=\"1.11\"><library><event><project><sequence><spine>\n";
  for (int i = 0; i < n; ++i) {
    s += "<asset-clip offset=\"" + std::to_string(i) + "s\"><title offset=\"1s\"><text>\n";
    s += "<text-style ref=\"ts0\">\xEA\xB5\xB5\xEC\x9D\x80 </text-style>";
    if (rng() % 2)
      s +=
          "<text-style ref=\"ts1\">\xEA\xB8\x80\xEC\x94\xA8 " + std::to_string(i) + "</text-style>";
    s += "\n</text></title></asset-clip>\n";
  }
  return s + "</spine></sequence></project></event></library></fcpxml>\n";
}

TEST_F(CopyLaw, GeneratedDocumentsInEveryEncoding) {
  std::mt19937 rng(20261215);
  const Encoding encodings[] = {Encoding::kUtf8,    Encoding::kUtf8Bom, Encoding::kUtf16LE,
                                Encoding::kUtf16BE, Encoding::kUtf32LE, Encoding::kUtf32BE,
                                Encoding::kEucKr};
  for (int round = 0; round < 6; ++round) {
    const int n = 3 + round * 7;
    const std::string eol = round % 2 ? "\r\n" : "\n";
    for (Encoding enc : encodings) {
      std::string label =
          "round " + std::to_string(round) + " encoding " + std::to_string(static_cast<int>(enc));
      auto encode = [&](const std::string& utf8) { return ConveCharset::EncodeForCopy(utf8, enc); };
      Check(kSrt, encode(MakeSrt(rng, n, eol)), "srt " + label);
      Check(kSmi, encode(MakeSmi(rng, n, eol)), "smi " + label);
    }
    Check(kApp, MakeApp(rng, n), "app round " + std::to_string(round));
    Check(kFcp, MakeFcp(rng, n), "fcp round " + std::to_string(round));
  }
  // Nothing counted: the file saves as itself.
  Check(kSrt, "1\n00:00:01,000 --> 00:00:02,000\n\n", "srt without text");
  Check(kSmi, "<SAMI><BODY>\r\n<SYNC Start=1><P>&nbsp;\r\n</BODY></SAMI>", "smi with nbsp only");
}

// A caption the user emptied: the copy holds it empty (the user's intent, in
// the file's own form), the save succeeds, and the copy reads back to the
// other values, as no reader counts a blank caption; the captions after it
// keep their values.
TEST_F(CopyLaw, EmptiedCaptionsStayEmptyAndDropOutOfTheCount) {
  const Strings abc = {"a", "b", "c"};
  const struct {
    const char* name;
    const Kind& kind;
    std::string upload;
    std::string emptied;  // where the middle caption stood, as the copy holds it
  } cases[] = {
      {"srt", kSrt,
       "1\r\n00:00:01,000 --> 00:00:02,000\r\na\r\n\r\n"
       "2\r\n00:00:02,000 --> 00:00:03,000\r\n<i>b</i>\r\n\r\n"
       "3\r\n00:00:03,000 --> 00:00:04,000\r\nc\r\n",
       "-> 00:00:03,000\r\n<i></i>\r\n\r\n3"},
      {"smi", kSmi,
       "<SAMI><BODY>\n<SYNC Start=1><P>a\n<SYNC Start=2><P>b\n<SYNC Start=3><P>c\n"
       "</BODY></SAMI>\n",
       "<SYNC Start=2><P>\n<SYNC"},
      {"app", kApp,
       "<xmeml><sequence><media><video><track>" +
           [] {
             std::string items;
             for (const char* v : {"a", "b", "c"}) {
               items += std::string(
                            "<generatoritem><effect><parameter><parameterid>"
                            "str</parameterid><value>") +
                        v + "</value></parameter></effect></generatoritem>";
             }
             return items;
           }() +
           "</track></video></media></sequence></xmeml>\n",
       "<value></value>"},
      {"fcp", kFcp,
       "<fcpxml version=\"1.11\"><project><sequence><spine>"
       "<title><text><text-style>a</text-style></text></title>"
       "<title><text><text-style ref=\"t\">b</text-style></text></title>"
       "<title><text><text-style>c</text-style></text></title>"
       "</spine></sequence></project></fcpxml>\n",
       "<text-style ref=\"t\"></text-style>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReadCaptions(c.kind.read, c.upload), abc);
    for (const std::string blank : {"", "  ", "\t "}) {
      auto copy = SaveCopy(c.kind.write, c.upload, {"A", blank, "C"});
      ASSERT_TRUE(copy) << "an emptied caption refused the save";
      EXPECT_EQ(ReadCaptions(c.kind.read, *copy), (Strings{"A", "C"}));
      if (blank.empty()) {
        EXPECT_NE(copy->find(c.emptied), std::string::npos) << *copy;
      }
      // Fewer values than captions: the rest keep theirs.
      copy = SaveCopy(c.kind.write, c.upload, {"A", blank});
      ASSERT_TRUE(copy);
      EXPECT_EQ(ReadCaptions(c.kind.read, *copy), (Strings{"A", "c"}));
    }
  }
}

}  // namespace
