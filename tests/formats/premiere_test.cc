#include "formats/premiere.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caption_test_util.h"
#include "formats/conv.h"

namespace {

using captiontest::Payload;
using Strings = std::vector<std::string>;

const std::string kSign = "\xE2\x86\xB5";

std::string Param(const std::string& id, const std::string& name, const std::string& value) {
  return "              <parameter>\n"
         "                <parameterid>" +
         id +
         "</parameterid>\n"
         "                <name>" +
         name +
         "</name>\n"
         "                <value>" +
         value +
         "</value>\n"
         "              </parameter>\n";
}

std::string Title(const std::string& text) { return Param("str", "Text", text); }

std::string Generator(const std::string& params) {
  return "          <generatoritem id=\"g\">\n"
         "            <name>Outline Text</name>\n"
         "            <effect>\n"
         "              <name>Outline Text</name>\n" +
         params +
         "            </effect>\n"
         "          </generatoritem>\n";
}

std::string Track(const std::string& items) {
  return "        <track>\n" + items + "        </track>\n";
}

// A sequence export with the given video tracks (and an audio part).
std::string Doc(const std::string& tracks, const std::string& audio = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n"
         "<xmeml version=\"4\">\n"
         "  <sequence id=\"seq-1\">\n"
         "    <uuid>ce4dd6c6</uuid>\n"
         "    <name>\xEC\x8B\x9C\xED\x80\x80\xEC\x8A\xA4</name>\n"
         "    <rate><timebase>30</timebase></rate>\n"
         "    <media>\n"
         "      <video>\n" +
         tracks + "      </video>\n" + audio +
         "    </media>\n"
         "  </sequence>\n"
         "</xmeml>\n";
}

class PremiereTest : public captiontest::FormatTest {
 protected:
  // Reads the copy back with the reader's own rules.
  Strings CaptionsOf(const std::string& copy) {
    Result<xmlRecord::Document> doc = premiereParser::ReadDocument(copy);
    EXPECT_TRUE(doc.ok()) << doc.error() << "\n" << copy;
    return doc ? premiereParser::Captions(*doc) : Strings{"<unreadable>"};
  }
};

TEST_F(PremiereTest, CountsTheTextParametersOfGeneratorItems) {
  const struct {
    const char* name;
    std::string xml;
    Strings captions;
  } cases[] = {
      {"a line break written as &#13;",
       Doc(Track(
           Generator(Param("fontsize", "Size", "36") +
                     Title("\xEC\x95\x88\xEB\x85\x95&#13;\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94")))),
       {"\xEC\x95\x88\xEB\x85\x95" + kSign + "\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94"}},
      {"only parameterid \"str\" with name \"Text\"",
       Doc(Track(Generator(Param("str", "text", "lower") + Param("STR", "Text", "upper") +
                           Param("fontsize", "Text", "size") + Title("yes")))),
       {"yes"}},
      {"tracks in order, items in order",
       Doc(Track(Generator(Title("1a")) + Generator(Title("1b"))) + Track(Generator(Title("2a")))),
       {"1a", "1b", "2a"}},
      {"blank titles are passed over",
       Doc(Track(Generator(Title("")) + Generator(Title("  \xE3\x80\x80")) +
                 Generator(Title("x")))),
       {"x"}},
      {"titles outside the video tracks are not read",
       Doc(Track(Generator(Title("v"))), "      <audio>\n        <track>\n" +
                                             Generator(Title("in audio")) + "</track></audio>\n"),
       {"v"}},
      {"two effects of one item become one with all parameters",
       Doc(Track("<generatoritem><effect>" + Title("p1") + "</effect><effect>" + Title("p2") +
                 "</effect></generatoritem>")),
       {"p1", "p2"}},
      {"other spellings of a line end are breaks too",
       Doc(Track(Generator(Title("a&#xD;b&#10;c")))),
       {"a" + kSign + "b" + kSign + "c"}},
      {"a literal line end inside a text vanishes",
       Doc(Track(Generator(Title("one\n   two")))),
       {"onetwo"}},
      {"references and markup characters decoded",
       Doc(Track(Generator(Title("Tom &amp; Jerry&apos;s &lt;b&gt; &quot;q&quot;")))),
       {"Tom & Jerry's <b> \"q\""}},
  };
  for (const auto& c : cases) {
    started_ = {};
    int64_t n = premiereParser::XMLProc(c.xml, "a.xml", "KEY", nullptr);
    EXPECT_EQ(n, static_cast<int64_t>(c.captions.size())) << c.name;
    EXPECT_EQ(started_.captions, c.captions) << c.name;
    EXPECT_EQ(started_.jobs, c.captions.empty() ? 0 : 1) << c.name;
  }
}

TEST_F(PremiereTest, RefusedDocumentsCountNothingAndDoNotSave) {
  const std::string body = Doc(Track(Generator(Title("x"))));
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE xmeml [<!ENTITY a \"aaaaaaaaaa\">";
  bomb +=
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
  bomb += "<xmeml><sequence><name>&c;</name></sequence></xmeml>";
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"wrong root", "<fcpxml version=\"1.10\"><sequence/></fcpxml>"},
      {"EUC-KR declared",
       "<?xml version=\"1.0\" encoding=\"EUC-KR\"?>" + body.substr(body.find("<xmeml"))},
      {"UTF-16 declared",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body.substr(body.find("<xmeml"))},
      {"entity bomb", bomb},
      {"an empty root of another name", "<a/>"},
      {"markup after the root", body + "<xmeml version=\"4\"></xmeml>"},
      {"text after the root", body + "x"},
      {"truncated", body.substr(0, body.size() / 2)},
  };
  for (const auto& c : cases) {
    started_ = {};
    EXPECT_EQ(premiereParser::XMLProc(c.xml, "a.xml", "KEY", nullptr), 0) << c.name;
    EXPECT_EQ(started_.jobs, 0) << c.name;
    PutUpload("a.xml", c.xml);
    auto reply = premiereParser::SaveData(Payload({"v"}), "a.xml", "a_checked.xml");
    EXPECT_EQ(reply, (formats::SaveReply{{"result", "ERR"}})) << c.name;
    EXPECT_FALSE(Exists("a_checked.xml")) << c.name;
  }
}

// Faults seen in real use: each document reads to the captions, and its copy
// with the values reads back to exactly the values.
TEST_F(PremiereTest, FaultFixtures) {
  std::string many;
  for (int i = 0; i < 400; ++i)
    many += Generator(Title("\xEC\x9E\x90\xEB\xA7\x89 " + std::to_string(i)));
  const struct {
    const char* name;
    std::string xml;
    size_t count;
  } cases[] = {
      {"a document on one line over 65,536 bytes reads",
       "<xmeml version=\"4\"><sequence><name>" + std::string(70000, 'n') +
           "</name><media><video><track>" + Generator(Title("a")) +
           "</track></video></media></sequence></xmeml>",
       1},
      {"a copy over 64 KiB reads back", Doc(Track(many)), 400},
      {"comments and white space after the root",
       Doc(Track(Generator(Title("a")))) + "<!-- c -->\n  \n", 1},
  };
  for (const auto& c : cases) {
    started_ = {};
    EXPECT_EQ(premiereParser::XMLProc(c.xml, "a.xml", "KEY", nullptr),
              static_cast<int64_t>(c.count))
        << c.name;
    Strings values;
    for (size_t i = 0; i < c.count; ++i) values.push_back("v" + std::to_string(i) + kSign + "&<>");
    PutUpload("a.xml", c.xml);
    ASSERT_EQ(premiereParser::SaveData(Payload(values), "a.xml", "a_checked.xml").at("result"),
              "OK")
        << c.name;
    EXPECT_EQ(CaptionsOf(ReadWork("a_checked.xml")), values) << c.name;
  }
}

TEST_F(PremiereTest, SavedCopyIsOneLineThatReadsBackToTheSavedTexts) {
  PutUpload("a.xml", Doc(Track(Generator(Title("one")) + Generator(Title("two"))) +
                         Track(Generator(Title("three")))));
  const Strings values = {"Tom & Jerry's <b> \"quoted\"",
                          "\xEC\xB2\xAB" + kSign + " second &#13; &amp;",
                          "  edge spaces \xE3\x80\x80"};
  auto reply = premiereParser::SaveData(Payload(values), "a.xml", "a_checked.xml");
  EXPECT_EQ(reply, (formats::SaveReply{{"result", "OK"}, {"filename", "a_checked.xml"}}));
  const std::string copy = ReadWork("a_checked.xml");
  EXPECT_EQ(copy.find_first_of("\r\n"), std::string::npos) << "no line end in the copy";
  EXPECT_EQ(copy.rfind("<xmeml version=\"4\">", 0), 0u) << "no declaration; version kept";
  EXPECT_NE(copy.find("<value>Tom &amp; Jerry's &lt;b&gt; \"quoted\"<horiz></horiz>"),
            std::string::npos)
      << copy;
  EXPECT_NE(copy.find("<value>\xEC\xB2\xAB&#13; second &amp;#13; &amp;amp;<horiz>"),
            std::string::npos)
      << copy;
  EXPECT_EQ(CaptionsOf(copy), values);
  // And the copy itself can be saved again.
  PutUpload("b.xml", copy);
  EXPECT_EQ(premiereParser::SaveData(Payload({}), "b.xml", "b_checked.xml")["result"], "OK");
  EXPECT_EQ(ReadWork("b_checked.xml"), copy);
}

TEST_F(PremiereTest, CopyHoldsExactlyTheRecord) {
  PutUpload("a.xml", Doc(Track(Generator(Title("x")))));
  ASSERT_EQ(premiereParser::SaveData(Payload({"y"}), "a.xml", "out.xml")["result"], "OK");
  const std::string copy = ReadWork("out.xml");
  EXPECT_EQ(copy.find("uuid"), std::string::npos) << "elements the record lacks are dropped";
  EXPECT_NE(copy.find("<rate><timebase>30</timebase><ntsc></ntsc></rate>"), std::string::npos)
      << "absent elements written empty: " << copy;
  EXPECT_NE(copy.find("<sequence id=\"seq-1\"><name>\xEC\x8B\x9C"), std::string::npos) << copy;
  EXPECT_NE(copy.find("<generatoritem id=\"g\"><name>Outline Text</name><duration></duration>"),
            std::string::npos)
      << copy;
  EXPECT_NE(copy.find("<audio><in></in><out></out><channelcount></channelcount><duration>"
                      "</duration></audio></media></sequence></xmeml>"),
            std::string::npos)
      << "an empty list writes nothing; the end tag follows: " << copy;
}

TEST_F(PremiereTest, ValuesGoToTheCountedTitlesByPosition) {
  const std::string doc = Doc(Track(Generator(Title("a")) + Generator(Title("")) +
                                    Generator(Param("str", "text", "not counted")) +
                                    Generator(Title("c")) + Generator(Title("d"))));
  const struct {
    const char* name;
    Strings values;
    Strings after;
  } cases[] = {
      {"blank title passed over", {"A", "C", "D"}, {"A", "C", "D"}},
      {"fewer values keep the rest", {"A"}, {"A", "c", "d"}},
      {"extra values ignored", {"A", "C", "D", "E", "F"}, {"A", "C", "D"}},
  };
  for (const auto& c : cases) {
    PutUpload("a.xml", doc);
    ASSERT_EQ(premiereParser::SaveData(Payload(c.values), "a.xml", "o.xml")["result"], "OK")
        << c.name;
    const std::string copy = ReadWork("o.xml");
    EXPECT_EQ(CaptionsOf(copy), c.after) << c.name;
    EXPECT_NE(copy.find("<name>text</name><value>not counted<horiz>"), std::string::npos) << c.name;
  }
}

TEST_F(PremiereTest, UploadsInOtherEncodingsSaveAsUTF8) {
  const std::string hangul = "\xED\x95\x9C\xEA\xB8\x80";  // 한글
  const std::string xml = Doc(Track(Generator(Title(hangul))));
  const std::string declFree = xml.substr(xml.find("<!DOCTYPE"));
  using ConveCharset::Encoding;
  for (Encoding enc :
       {Encoding::kUtf16LE, Encoding::kUtf16BE, Encoding::kEucKr, Encoding::kUtf8Bom}) {
    const std::string bytes = ConveCharset::EncodeForCopy(declFree, enc);
    auto text = ConveCharset::GetUTF8buffer(bytes);
    ASSERT_TRUE(text.has_value());
    started_ = {};
    EXPECT_EQ(premiereParser::XMLProc(*text, "a.xml", "K", nullptr), 1) << static_cast<int>(enc);
    EXPECT_EQ(started_.captions, Strings{hangul}) << static_cast<int>(enc);
    PutUpload("a.xml", bytes);
    ASSERT_EQ(premiereParser::SaveData(Payload({hangul + "!"}), "a.xml", "o.xml")["result"], "OK")
        << static_cast<int>(enc);
    const std::string copy = ReadWork("o.xml");
    EXPECT_TRUE(ConveCharset::IsValidUTF8(copy));
    EXPECT_EQ(CaptionsOf(copy), Strings{hangul + "!"});
    EXPECT_NE(copy.find("<name>\xEC\x8B\x9C"), std::string::npos) << "text outside captions kept";
  }
}

TEST_F(PremiereTest, BadPayloadOrMissingUploadGivesErr) {
  PutUpload("a.xml", Doc(Track(Generator(Title("x")))));
  EXPECT_EQ(premiereParser::SaveData("not json", "a.xml", "o.xml")["result"], "ERR");
  EXPECT_EQ(premiereParser::SaveData(Payload({"v"}), "missing.xml", "o.xml")["result"], "ERR");
  EXPECT_EQ(premiereParser::SaveData(Payload({"v"}), "a.xml", "../o.xml")["result"], "ERR");
  EXPECT_FALSE(Exists("o.xml"));
}

TEST_F(PremiereTest, RealExportsRead) {
  const struct {
    const char* file;
    size_t generatorItems;
  } cases[] = {
      {"xmeml-exports/premiere_example.xml", 0},
      {"xmeml-exports/premiere_generators.xml", 1},
  };
  for (const auto& c : cases) {
    const std::string bytes = captiontest::Sample(c.file);
    if (bytes.empty()) GTEST_SKIP() << "samples not present";
    Result<xmlRecord::Document> doc = premiereParser::ReadDocument(bytes);
    ASSERT_TRUE(doc.ok()) << c.file << ": " << doc.error();
    size_t items = 0;
    for (const auto& track :
         doc->child("sequence")->child("media")->child("video")->list("track")) {
      items += track.list("generatoritem").size();
    }
    EXPECT_EQ(items, c.generatorItems) << c.file;
    EXPECT_TRUE(premiereParser::Captions(*doc).empty()) << c.file << " holds no text parameter";
    EXPECT_EQ(premiereParser::XMLProc(bytes, "s.xml", "K", nullptr), 0) << c.file;
    PutUpload("s.xml", bytes);
    ASSERT_EQ(premiereParser::SaveData(Payload({}), "s.xml", "s_checked.xml")["result"], "OK")
        << c.file;
    EXPECT_EQ(
        ReadWork("s_checked.xml").rfind("<xmeml version=\"4\"><sequence id=\"sequence-1\">", 0), 0u)
        << c.file;
  }
}

}  // namespace
