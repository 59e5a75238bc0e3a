// The copy's law, over every real caption file in the samples and over
// generated documents in every encoding: saved with the values the page
// pre-fills (each caption's own text), the copy's captions come back as they
// stood (raw markup, line ends normalised) in the upload's encoding; saved
// with edited values, the copy reads back to the same count and exactly those
// values.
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

namespace {

using captiontest::FormatTest;
using ConveCharset::Encoding;
using Strings = std::vector<std::string>;

const std::string kSign = "\xE2\x86\xB5";

// Edited values: Korean, markup look-alikes, references, quotes, line breaks,
// emoji and other characters CP949 lacks.
const Strings kEdits = {
    "\xEC\x88\x98\xEC\xA0\x95\xED\x96\x88\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4",  // 수정했습니다
    "Tom & Jerry's <b>bold</b> \"quoted\" &amp; &nbsp;",
    "\xEC\xB2\xAB \xEC\xA4\x84" + kSign + "\xEB\x91\x98\xEC\xA7\xB8" + kSign,
    "\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA9 a < b > c",
    "<!-- \xEC\xA3\xBC\xEC\x84\x9D --> </> <SYNC Start=1><P>x</BODY>",
    "  \xEC\x95\x9E\xEB\x92\xA4 \xEA\xB3\xB5\xEB\xB0\xB1  ",
};

struct Kind {
  const char* name;
  FormatTest::Reader read;
  FormatTest::Writer write;
};
const Kind kSrt{"srt", SrtParser::SrtSUBProc, SrtParser::SaveData};
const Kind kSmi{"smi", SmiParser::SmiSUBProc, SmiParser::SaveData};
const Kind kApp{"app", premiereParser::XMLProc, premiereParser::SaveData};
const Kind kFcp{"fcp", finalcutParser::XMLProc, finalcutParser::SaveData};

std::string Lf(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

// Each caption as raw markup, line ends normalised (SubRip and SAMI); the
// XML copies are written anew, so there the texts are compared.
Strings RawCaptions(const Kind& kind, const std::string& bytes) {
  auto text = ConveCharset::GetUTF8buffer(bytes);
  Strings out;
  if (!text) return out;
  if (kind.name == kSrt.name) {
    if (auto doc = SrtParser::NewSRTParser(*text)) {
      for (const auto& cue : doc->subs) out.push_back(Lf(cue.Raw));
    }
  } else if (kind.name == kSmi.name) {
    if (auto doc = SmiParser::NewSMIParser(*text)) {
      for (const auto& block : doc->subs) out.push_back(Lf(block.PTag + block.Content));
    }
  }
  return out;
}

class CopyLaw : public FormatTest {
 protected:
  void Check(const Kind& kind, const std::string& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    Strings captions = ReadCaptions(kind.read, bytes);
    const bool xml = kind.name == kApp.name || kind.name == kFcp.name;

    auto same = SaveCopy(kind.write, bytes, captions);
    ASSERT_TRUE(same) << "unchanged values refused";
    EXPECT_EQ(ReadCaptions(kind.read, *same), captions);
    EXPECT_EQ(RawCaptions(kind, *same), RawCaptions(kind, bytes));
    if (!xml) {
      EXPECT_EQ(ConveCharset::DetectEncoding(*same), ConveCharset::DetectEncoding(bytes));
    }

    Strings edited;
    for (size_t i = 0; i < captions.size(); ++i) edited.push_back(kEdits[i % kEdits.size()]);
    auto copy = SaveCopy(kind.write, bytes, edited);
    ASSERT_TRUE(copy) << "edited values refused";
    EXPECT_EQ(ReadCaptions(kind.read, *copy), edited);
    const Encoding before = ConveCharset::DetectEncoding(bytes);
    if (!xml && !edited.empty()) {
      // Emoji have no CP949 form: an EUC-KR upload's copy is then UTF-8 with a mark.
      Encoding want = edited.size() > 3 && before == Encoding::kEucKr ? Encoding::kUtf8Bom : before;
      EXPECT_EQ(ConveCharset::DetectEncoding(*copy), want);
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
// every encoding an upload can have.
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

std::string MakeSrt(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    s += std::to_string(i) + "\r\n00:00:0" + std::to_string(i % 10) + ",000 --> 00:00:09,000\r\n";
    s += Pick(rng, kCaptionShapes) + "\r\n";
    if (rng() % 3 == 0) s += Pick(rng, kCaptionShapes) + "\r\n";
    s += rng() % 4 == 0 ? " \t\r\n" : "\r\n";
  }
  return s;
}

std::string MakeSmi(std::mt19937& rng, int n) {
  std::string s =
      "<SAMI>\r\n<HEAD><STYLE><!-- P { color: white; } --></STYLE></HEAD>\r\n<BODY>\r\n";
  for (int i = 1; i <= n; ++i) {
    s += "<SYNC Start=" + std::to_string(i * 1000) + "><P Class=KRCC>";
    if (rng() % 5 == 0) {
      s += "&nbsp;\r\n";
      continue;
    }
    s += (rng() % 2 ? "\r\n" : "") + Pick(rng, kCaptionShapes);
    if (rng() % 3 == 0) s += "\n" + Pick(rng, kCaptionShapes);
    s += "\r\n";
    if (rng() % 3 == 0) s += "<P Class=ENCC>Hello <i>there</i>\r\n";
    if (rng() % 4 == 0) s += "<!-- <SYNC Start=1><P>hidden -->\r\n";
  }
  return s + "</BODY>\r\n</SAMI>\r\n";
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
  const Encoding encodings[] = {Encoding::kUtf8, Encoding::kUtf8Bom, Encoding::kUtf16LE,
                                Encoding::kUtf16BE, Encoding::kEucKr};
  for (int round = 0; round < 6; ++round) {
    const int n = 3 + round * 7;
    for (Encoding enc : encodings) {
      std::string label =
          "round " + std::to_string(round) + " encoding " + std::to_string(static_cast<int>(enc));
      auto encode = [&](const std::string& utf8) { return ConveCharset::EncodeForCopy(utf8, enc); };
      Check(kSrt, encode(MakeSrt(rng, n)), "srt " + label);
      Check(kSmi, encode(MakeSmi(rng, n)), "smi " + label);
    }
    Check(kApp, MakeApp(rng, n), "app round " + std::to_string(round));
    Check(kFcp, MakeFcp(rng, n), "fcp round " + std::to_string(round));
  }
}

}  // namespace
