#include "formats/finalcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caption_test_util.h"
#include "formats/conv.h"

namespace {

using captiontest::Payload;
using Strings = std::vector<std::string>;

const std::string kSign = "\xE2\x86\xB5";
const std::string kOne = "\xED\x95\x98\xEB\x82\x98";                      // 하나
const std::string kThree = "\xEC\x85\x8B";                                // 셋
const std::string kFirstLine = "\xEC\xB2\xAB \xEC\xA4\x84";               // 첫 줄
const std::string kSecondLine = "\xEB\x91\x98\xEC\xA7\xB8 \xEC\xA4\x84";  // 둘째 줄

std::string Styled(const std::string& text, const std::string& ref = "ts1") {
  return "<text-style ref=\"" + ref + "\">" + text + "</text-style>";
}

std::string Title(const std::string& runs,
                  const std::string& attrs = "ref=\"r2\" lane=\"1\" name=\"Basic Title\"") {
  return "            <title " + attrs +
         ">\n"
         "              <text>\n"
         "                " +
         runs +
         "\n"
         "              </text>\n"
         "              <text-style-def id=\"ts1\">\n"
         "                <text-style font=\"Helvetica\" fontSize=\"63\" alignment=\"center\"/>\n"
         "              </text-style-def>\n"
         "            </title>\n";
}

std::string Clip(const std::string& inner, const std::string& name = "clip") {
  return "          <asset-clip ref=\"r3\" offset=\"0s\" name=\"" + name +
         "\" duration=\"10s\">\n" + inner + "          </asset-clip>\n";
}

std::string Doc(const std::string& spine, const std::string& resources = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n"
         "<fcpxml version=\"1.11\">\n"
         "  <resources>\n" +
         resources +
         "    <format id=\"r1\" frameDuration=\"100/2400s\" width=\"1920\" height=\"1080\" "
         "colorSpace=\"1-1-1\"/>\n"
         "  </resources>\n"
         "  <library location=\"file:///x/\">\n"
         "    <event name=\"Event\">\n"
         "      <project name=\"\xED\x94\x84\xEB\xA1\x9C\xEC\xA0\x9D\xED\x8A\xB8\">\n"
         "        <sequence format=\"r1\" duration=\"10s\" tcStart=\"0s\" tcFormat=\"NDF\">\n"
         "          <spine>\n" +
         spine +
         "          </spine>\n"
         "        </sequence>\n"
         "      </project>\n"
         "    </event>\n"
         "  </library>\n"
         "</fcpxml>\n";
}

class FinalcutTest : public captiontest::FormatTest {
 protected:
  Strings CaptionsOf(const std::string& copy) {
    Result<xmlRecord::Document> doc = finalcutParser::ReadDocument(copy);
    EXPECT_TRUE(doc.ok()) << doc.error() << "\n" << copy;
    return doc ? finalcutParser::Captions(*doc) : Strings{"<unreadable>"};
  }
  // Saves the values over the upload; the copy, or "" when the save failed.
  std::string Save(const std::string& upload, const Strings& values) {
    PutUpload("a.fcpxml", upload);
    ::testing::internal::CaptureStdout();
    auto reply = finalcutParser::SaveData(Payload(values), "a.fcpxml", "a_checked.fcpxml");
    printed_ = ::testing::internal::GetCapturedStdout();
    if (reply != formats::SaveReply{{"result", "OK"}, {"filename", "a_checked.fcpxml"}}) return "";
    return ReadWork("a_checked.fcpxml");
  }
  std::string printed_;
};

TEST_F(FinalcutTest, CountsOneTitleTextPerAssetClipOfTheSpine) {
  const struct {
    const char* name;
    std::string xml;
    Strings captions;
  } cases[] = {
      {"empty title text passed over",
       Doc(Clip(Title(Styled(kOne))) + Clip(Title(Styled(""))) + Clip(Title(Styled(kThree)))),
       {kOne, kThree}},
      {"white space only passed over, clip without title too",
       Doc(Clip(Title(Styled("   "))) + Clip("") + Clip(Title(Styled("x")))),
       {"x"}},
      {"a text over two lines",
       Doc(Clip(Title(Styled(kFirstLine + "\n" + kSecondLine)))),
       {kFirstLine + kSign + kSecondLine}},
      {"two titles on one clip: the last one's text",
       Doc(Clip(Title(Styled("first")) + Title(Styled("second")))),
       {"second"}},
      {"styled runs: their texts in order",
       Doc(Clip(Title(Styled("A ", "ts1") + Styled("B", "ts2")))),
       {"A B"}},
      {"titles on gaps, in the spine itself or on connected clips are not read",
       Doc("<gap name=\"Gap\">\n" + Title(Styled("on gap")) + "</gap>\n" +
           Title(Styled("in spine")) +
           Clip(Clip(Title(Styled("nested"))) + Title(Styled("direct")))),
       {"direct"}},
      {"references decoded",
       Doc(Clip(Title(Styled("Tom &amp; Jerry&apos;s &lt;b&gt; &#34;q&#34;")))),
       {"Tom & Jerry's <b> \"q\""}},
  };
  for (const auto& c : cases) {
    started_ = {};
    int64_t n = finalcutParser::XMLProc(c.xml, "a.fcpxml", "KEY", nullptr);
    EXPECT_EQ(n, static_cast<int64_t>(c.captions.size())) << c.name;
    EXPECT_EQ(started_.captions, c.captions) << c.name;
    EXPECT_EQ(started_.jobs, c.captions.empty() ? 0 : 1) << c.name;
  }
}

TEST_F(FinalcutTest, RefusedDocumentsCountNothingAndDoNotSave) {
  const std::string body = Doc(Clip(Title(Styled("x"))));
  const std::string root = body.substr(body.find("<fcpxml"));
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"wrong root", "<xmeml version=\"4\"><library/></xmeml>"},
      {"EUC-KR declared", "<?xml version=\"1.0\" encoding=\"euc-kr\"?>" + root},
      {"external entity", "<!DOCTYPE fcpxml [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
                              root.substr(0, 30) + "&e;" + root.substr(30)},
      {"an empty root of another name", "<a/>"},
      {"markup after the root", body + "<fcpxml/>"},
      {"truncated", body.substr(0, body.size() - 40)},
  };
  for (const auto& c : cases) {
    started_ = {};
    EXPECT_EQ(finalcutParser::XMLProc(c.xml, "a.fcpxml", "KEY", nullptr), 0) << c.name;
    EXPECT_EQ(started_.jobs, 0) << c.name;
    EXPECT_EQ(Save(c.xml, {"v"}), "") << c.name;
    EXPECT_FALSE(Exists("a_checked.fcpxml")) << c.name;
  }
}

// Faults seen in real use: the captions read, and the copy with the values
// (the captions as read when none are given) reads back to exactly the values.
TEST_F(FinalcutTest, FaultFixtures) {
  const std::string bold = "\xEA\xB5\xB5\xEC\x9D\x80 ",
                    text = "\xEA\xB8\x80\xEC\x94\xA8";  // 굵은, 글씨
  std::string many;
  for (int i = 0; i < 300; ++i)
    many += Clip(Title(Styled("\xEC\x9E\x90\xEB\xA7\x89 " + std::to_string(i))));
  Strings manyCaptions;
  for (int i = 0; i < 300; ++i)
    manyCaptions.push_back("\xEC\x9E\x90\xEB\xA7\x89 " + std::to_string(i));
  const struct {
    const char* name;
    std::string xml;
    Strings captions;
    Strings values;      // empty: the captions as read
    std::string inCopy;  // a piece the copy holds
  } cases[] = {
      {"styled runs, unchanged, keep their runs",
       Doc(Clip(Title(Styled(bold, "ts0") + Styled(text, "ts1")))),
       {bold + text},
       {},
       Styled(bold, "ts0") + Styled(text, "ts1")},
      {"a changed title puts the value in its first run and empties the others",
       Doc(Clip(Title(Styled(bold, "ts0") + Styled(text, "ts1")))),
       {bold + text},
       {"X"},
       Styled("X", "ts0") + Styled("", "ts1")},
      {"a value of line breaks only",
       Doc(Clip(Title(Styled("a")))),
       {"a"},
       {kSign + kSign},
       Styled("&#xA;&#xA;")},
      {"a copy over 64 KiB reads back",
       Doc(many),
       manyCaptions,
       {},
       Styled("\xEC\x9E\x90\xEB\xA7\x89 299")},
      {"a document on one line over 65,536 bytes reads",
       "<fcpxml version=\"1\"><library><event><project name=\"" + std::string(70000, 'n') +
           "\"><sequence><spine><asset-clip><title><text><text-style>a</text-style></text>"
           "</title></asset-clip></spine></sequence></project></event></library></fcpxml>",
       {"a"},
       {"b"},
       Styled("b", "")},
  };
  for (const auto& c : cases) {
    started_ = {};
    EXPECT_EQ(finalcutParser::XMLProc(c.xml, "a.fcpxml", "KEY", nullptr),
              static_cast<int64_t>(c.captions.size()))
        << c.name;
    EXPECT_EQ(started_.captions, c.captions) << c.name;
    const Strings& values = c.values.empty() ? c.captions : c.values;
    const std::string copy = Save(c.xml, values);
    ASSERT_NE(copy, "") << c.name;
    EXPECT_NE(copy.find(c.inCopy), std::string::npos) << c.name << ": " << copy;
    EXPECT_EQ(CaptionsOf(copy), values) << c.name;
  }
}

TEST_F(FinalcutTest, SavedCopyReadsBackToTheSavedTexts) {
  const std::string upload =
      Doc(Clip(Title(Styled("a"))) + Clip(Title(Styled("b"))) + Clip(Title(Styled("c"))) +
          Clip(Title(Styled("d"))) + Clip(Title(Styled("e"))) + Clip(Title(Styled("f"))) +
          Clip(Title(Styled("g"))) + Clip(Title(Styled("h"))));
  const Strings values = {
      kFirstLine + kSign + kSecondLine,  "Tom & Jerry's <b> \"quoted\" &amp;",
      kSign + "starts with a break",     "two" + kSign + kSign + "breaks",
      "break" + kSign + "  then spaces", "ends with a break" + kSign,
      "space before " + kSign + "break", "  spaces around \xE3\x80\x80",
  };
  const std::string copy = Save(upload, values);
  ASSERT_NE(copy, "");
  EXPECT_EQ(CaptionsOf(copy), values);
  EXPECT_NE(copy.find(Styled(kFirstLine + "\n" + kSecondLine)), std::string::npos)
      << "a break is a line feed in the copy: " << copy;
  EXPECT_NE(copy.find(Styled("Tom &amp; Jerry's &lt;b&gt; \"quoted\" &amp;amp;")),
            std::string::npos)
      << copy;
  EXPECT_EQ(copy.back(), '>') << "no line end at the close";
  EXPECT_EQ(copy.rfind("<fcpxml version=\"1.11\">", 0), 0u) << "no declaration; version kept";
}

TEST_F(FinalcutTest, SavesByPositionPassingOverEmptyTitles) {
  const std::string upload = Doc(Clip(Title(Styled(kOne))) + Clip(Title(Styled(""))) +
                                 Clip(Title(Styled(kThree))) + Clip(Title(Styled("four"))));
  const struct {
    const char* name;
    Strings values;
    std::string second;
    Strings after;
  } cases[] = {
      {"empty title keeps its place",
       {kOne + "!", kThree + "!", "4"},
       "",
       {kOne + "!", kThree + "!", "4"}},
      {"fewer values keep the rest", {kOne + "!"}, "", {kOne + "!", kThree, "four"}},
      {"extra values ignored", {"1", "3", "4", "5"}, "", {"1", "3", "4"}},
  };
  for (const auto& c : cases) {
    const std::string copy = Save(upload, c.values);
    ASSERT_NE(copy, "") << c.name;
    EXPECT_EQ(CaptionsOf(copy), c.after) << c.name;
    EXPECT_NE(
        copy.find("<asset-clip name=\"clip\" start=\"\" offset=\"0s\" duration=\"10s\" ref=\"r3\">"
                  "<title lane=\"1\" name=\"Basic Title\" ref=\"r2\" offset=\"\" start=\"\" "
                  "duration=\"\">"
                  "<text><text-style ref=\"ts1\"></text-style></text>"),
        std::string::npos)
        << c.name << ": " << copy;
  }
}

TEST_F(FinalcutTest, CopyHoldsExactlyTheRecord) {
  const std::string upload =
      Doc("<gap name=\"Gap\">\n" + Title(Styled("on gap")) + "</gap>\n" +
              Clip(Title(Styled("A", "ts1") + Styled("B", "ts2")) +
                       Title(Styled("second"), "lane=\"2\" name=\"Say &quot;hi&quot; it&apos;s\""),
                   "It's"),
          "    <asset id=\"a1\" name=\"first\" hasAudio=\"1\" uid=\"u\"/>\n"
          "    <asset id=\"a2\" src=\"s&amp;2\"/>\n");
  const std::string copy = Save(upload, {"new"});
  ASSERT_NE(copy, "");
  EXPECT_EQ(
      copy,
      "<fcpxml version=\"1.11\">"
      "<import-options><option value=\"\" key=\"\"></option></import-options>"
      "<resources>"
      "<format id=\"r1\" frameDuration=\"100/2400s\" width=\"1920\" height=\"1080\"></format>"
      "<asset id=\"a2\" src=\"s&amp;2\" format=\"\" duration=\"\" name=\"first\" "
      "hasAudio=\"1\" hasVideo=\"\"></asset>"
      "<effect id=\"\" name=\"\" uid=\"\"></effect>"
      "</resources>"
      "<library><event><project name=\"\xED\x94\x84\xEB\xA1\x9C\xEC\xA0\x9D\xED\x8A\xB8\">"
      "<sequence duration=\"10s\" format=\"r1\" tcStart=\"0s\"><spine>"
      "<asset-clip name=\"It&#39;s\" start=\"\" offset=\"0s\" duration=\"10s\" ref=\"r3\">"
      "<title lane=\"1\" name=\"Basic Title\" ref=\"r2\" offset=\"\" start=\"\" duration=\"\">"
      "<text><text-style ref=\"ts1\">A</text-style><text-style ref=\"ts2\">B</text-style></text>"
      "<text-style-def id=\"ts1\"><text-style alignment=\"center\" fontColor=\"\" "
      "font=\"Helvetica\" "
      "fontSize=\"63\" lineSpacing=\"\" baseline=\"\" strokeColor=\"\" "
      "strokeWidth=\"\"></text-style>"
      "</text-style-def></title>"
      "<title lane=\"2\" name=\"Say &#34;hi&#34; it&#39;s\" ref=\"\" offset=\"\" "
      "start=\"\" duration=\"\">"
      "<text><text-style ref=\"ts1\">new</text-style></text>"
      "<text-style-def id=\"ts1\"><text-style alignment=\"center\" fontColor=\"\" "
      "font=\"Helvetica\" "
      "fontSize=\"63\" lineSpacing=\"\" baseline=\"\" strokeColor=\"\" "
      "strokeWidth=\"\"></text-style>"
      "</text-style-def></title></asset-clip>"
      "</spine></sequence></project></event></library></fcpxml>");
  // The diagnostic: the serialised record before the post-pass, and a line end.
  EXPECT_EQ(printed_.rfind("<fcpxml version=\"1.11\">\n  <import-options>\n", 0), 0u) << printed_;
  EXPECT_EQ(printed_.substr(printed_.size() - 11), "\n</fcpxml>\n");
}

TEST_F(FinalcutTest, AttributeValuesKeepTheirEscapesOnStyledRunLines) {
  const std::string copy = Save(Doc(Clip(Title(Styled("it's \"x\"", "a&quot;b&apos;c")))), {});
  ASSERT_NE(copy, "");
  EXPECT_NE(copy.find("<text-style ref=\"a&#34;b&#39;c\">it's \"x\"</text-style>"),
            std::string::npos)
      << copy;
  EXPECT_EQ(CaptionsOf(copy), Strings{"it's \"x\""});
}

TEST_F(FinalcutTest, UploadsInOtherEncodingsSaveAsUTF8) {
  const std::string xml = Doc(Clip(Title(Styled(kOne))));
  const std::string declFree = xml.substr(xml.find("<!DOCTYPE"));
  using ConveCharset::Encoding;
  for (Encoding enc : {Encoding::kUtf16LE, Encoding::kUtf16BE, Encoding::kEucKr}) {
    const std::string copy = Save(ConveCharset::EncodeForCopy(declFree, enc), {kThree});
    ASSERT_NE(copy, "") << static_cast<int>(enc);
    EXPECT_TRUE(ConveCharset::IsValidUTF8(copy));
    EXPECT_EQ(CaptionsOf(copy), Strings{kThree});
    EXPECT_NE(copy.find("<project name=\"\xED\x94\x84"), std::string::npos)
        << "text outside captions kept";
  }
}

TEST_F(FinalcutTest, RealExportsRead) {
  const struct {
    const char* file;
    const char* version;
    Strings captions;
  } cases[] = {
      {"fcpxml-exports/Complex.fcpxml", "1.11", {"Basic Title 2"}},
      {"fcpxml-exports/Occlusion3.fcpxml", "1.11", {}},
      {"fcpxml-exports/Structure.fcpxml", "1.9", {}},
      {"fcpxml-exports/TitlesRoles.fcpxml", "1.11", {"Title"}},
  };
  for (const auto& c : cases) {
    const std::string bytes = captiontest::Sample(c.file);
    if (bytes.empty()) GTEST_SKIP() << "samples not present";
    started_ = {};
    EXPECT_EQ(finalcutParser::XMLProc(bytes, "s.fcpxml", "K", nullptr),
              static_cast<int64_t>(c.captions.size()))
        << c.file;
    EXPECT_EQ(started_.captions, c.captions) << c.file;
    Strings changed(c.captions.size(), "changed");
    const std::string copy = Save(bytes, changed);
    ASSERT_NE(copy, "") << c.file;
    EXPECT_EQ(copy.rfind(std::string("<fcpxml version=\"") + c.version + "\">", 0), 0u) << c.file;
    EXPECT_EQ(CaptionsOf(copy), changed) << c.file;
  }
}

}  // namespace
