/*
 * Checks how captions are read from and saved into xmeml XML. String builders nest a parameter in
 * a generator item, a track, a sequence and a document; the resulting upload goes through the
 * fixture to the reader, to the list of caption places or to the saver. Read tests look at the
 * returned count and at started_, which records what a run sent off and which looping tests clear
 * before each run. Save tests check the bytes of the copy or read it back, so reader and saver
 * have to agree on which values count.
 */
#include "formats/premiere.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caption_test_util.h"
#include "formats/caption_places.h"
#include "formats/conv.h"

namespace {

using captiontest::Payload;
using Strings = std::vector<std::string>;

// U+21B5 in UTF-8. Inside a caption it stands for one line break, and saving turns it back into a
// reference to character 13.
const std::string kSign = "\xE2\x86\xB5";
const std::string kHangul = "\xED\x95\x9C\xEA\xB8\x80";  // 한글

// The three strings go in without escaping, so a test can pass references, CDATA, comments or
// nothing at all as markup. A bare ampersand or opening angle bracket would make the document
// malformed.
std::string Param(const std::string& id, const std::string& name, const std::string& value) {
  return "              <parameter authoringApp=\"PremierePro\">\n"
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

// The id str is what makes the value a caption. The name has no influence, as the cases with other
// names show.
std::string Title(const std::string& text) { return Param("str", "Text", text); }

// start and end are strings, not numbers, so a test can pad them with spaces. The parameters go
// into the item's single effect; an item with two effects or without a start has to be spelled out
// in the test.
std::string Generator(const std::string& params, const std::string& start = "0",
                      const std::string& end = "90") {
  return "          <generatoritem id=\"g\">\n"
         "            <name>Outline Text</name>\n"
         "            <start>" +
         start + "</start>\n            <end>" + end +
         "</end>\n"
         "            <effect>\n"
         "              <name>Outline Text</name>\n" +
         params +
         "            </effect>\n"
         "          </generatoritem>\n";
}

std::string Track(const std::string& items) {
  return "        <track>\n" + items + "        </track>\n";
}

// audio has to be a complete element, since it is placed as it is beside the video part. The
// sequence name is Hangul, so a document built here holds non-ASCII bytes even when its captions
// are plain ASCII.
std::string Sequence(const std::string& tracks, const std::string& audio = "") {
  return "  <sequence id=\"seq-1\">\n"
         "    <uuid>ce4dd6c6</uuid>\n"
         "    <name>\xEC\x8B\x9C\xED\x80\x80\xEC\x8A\xA4</name>\n"
         "    <rate><timebase>30</timebase></rate>\n"
         "    <media>\n"
         "      <video>\n" +
         tracks + "      </video>\n" + audio +
         "    </media>\n"
         "  </sequence>\n";
}

// A sequence export with the given video tracks (and an audio part).
std::string Doc(const std::string& tracks, const std::string& audio = "") {
  // Tests search for the DOCTYPE or the xmeml start tag to cut off this declaration, so both have
  // to stay spelled this way.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xmeml>\n"
         "<xmeml version=\"4\">\n" +
         Sequence(tracks, audio) + "</xmeml>\n";
}

class PremiereTest : public captiontest::XmlFormatTest {
 protected:
  PremiereTest() : XmlFormatTest(premiereParser::FindCaptions, premiereParser::SaveData) {}
};

TEST_F(PremiereTest, ReadsEveryTextParameterOfEveryGeneratorItem) {
  // The case below puts this clip item into another one. The inner sequence then lies two clip
  // items deep, and its caption must still come between those of its neighbours, in document
  // order.
  const std::string nested = "<clipitem id=\"n\"><sequence id=\"inner\"><media><video>" +
                             Track(Generator(Title("nested"))) +
                             "</video></media></sequence></clipitem>";
  // In the first case a lone reference to 13, a pair of 13 and 10, and a plain line feed give one
  // sign each, so the pair is not two breaks. In the second, str, str1 and str12 count while STR,
  // strx and fontsize do not, whatever name they carry. An ideographic space followed by a line
  // break is still blank.
  const struct {
    const char* name;
    std::string xml;
    Strings captions;
  } cases[] = {
      {"a line break written as &#13;, or any other line end",
       Doc(Track(Generator(Param("fontsize", "Size", "36") +
                           Title(kHangul + "&#13;" + kHangul + "&#xD;&#10;x\ny")))),
       {kHangul + kSign + kHangul + kSign + "x" + kSign + "y"}},
      {"by parameterid str and numbered ones, never by the localised name",
       Doc(Track(Generator(Param("str", "Texte", "fr") + Param("str1", "Text", "one") +
                           Param("str12", "", "twelve") + Param("STR", "Text", "upper") +
                           Param("strx", "Text", "x") + Param("fontsize", "Text", "size")))),
       {"fr", "one", "twelve"}},
      {"tracks in order, items in order",
       Doc(Track(Generator(Title("1a")) + Generator(Title("1b"))) + Track(Generator(Title("2a")))),
       {"1a", "1b", "2a"}},
      {"blank values pass over",
       Doc(Track(Generator(Title("")) + Generator(Title("  \xE3\x80\x80&#13;")) +
                 Generator("<parameter><parameterid>str</parameterid><value/></parameter>") +
                 Generator("<parameter><parameterid>str</parameterid></parameter>") +
                 Generator(Title("x")))),
       {"x"}},
      {"items outside the video tracks are not titles",
       Doc(Track(Generator(Title("v"))), "      <audio>\n        <track>\n" +
                                             Generator(Title("in audio")) + "</track></audio>\n") +
           "",
       {"v"}},
      {"every effect of an item",
       Doc(Track("<generatoritem><effect>" + Title("p1") + "</effect><effect>" + Title("p2") +
                 "</effect></generatoritem>")),
       {"p1", "p2"}},
      {"nested sequences",
       Doc(Track(Generator(Title("before")) + "<clipitem>" + nested + "</clipitem>" +
                 Generator(Title("after")))),
       {"before", "nested", "after"}},
      {"sequences under a project, a bin, children, and several at the root",
       "<xmeml version=\"5\"><project><name>p</name><children>" +
           Sequence(Track(Generator(Title("in project")))) + "<bin><children>" +
           Sequence(Track(Generator(Title("in bin")))) + "</children></bin></children></project>" +
           Sequence(Track(Generator(Title("bare")))) + "</xmeml>",
       {"in project", "in bin", "bare"}},
      {"references, CDATA and markup characters decoded, white space kept",
       Doc(Track(Generator(Title(" Tom &amp; Jerry&apos;s &lt;b&gt; <![CDATA[<i>]]> ")))),
       {" Tom & Jerry's <b> <i> "}},
  };
  for (const auto& c : cases) {
    // Cleared so that the checks below see this case's run and not the one before.
    started_ = {};
    int64_t n = Run(premiereParser::ReadBatches, c.xml);
    EXPECT_EQ(n, static_cast<int64_t>(c.captions.size())) << c.name;
    EXPECT_EQ(started_.captions, c.captions) << c.name;
    // Captions from several tracks, or even several sequences, still go out as one job.
    EXPECT_EQ(started_.jobs, c.captions.empty() ? 0 : 1) << c.name;
    // A place belongs to a caption by its number, so a list longer or shorter than the captions
    // read would put times on the wrong ones.
    EXPECT_EQ(formats::CaptionPlaces("app", c.xml).size(), c.captions.size()) << c.name;
  }
}

TEST_F(PremiereTest, PlacesAreTheItemsStartAndEnd) {
  const std::string xml =
      Doc(Track(Generator(Title("a"), "10", "20") + Generator(Title(""), "30", "40") +
                Generator(Title("c") + Title("d"), " 50 ", "60") + "<generatoritem><effect>" +
                Title("e") + "</effect><end>99</end></generatoritem>"));
  // The first field numbers captions from 1, not items: the blank title at 30 to 40 takes no
  // number, so c is 2. c and d share the times of their item, with the spaces trimmed, and the
  // last item, which has no start, gives an empty string.
  const std::vector<formats::CaptionPlace> want = {
      {1, "10", "20"}, {2, "50", "60"}, {3, "50", "60"}, {4, "", "99"}};
  EXPECT_EQ(formats::CaptionPlaces("app", xml), want);
}

TEST_F(PremiereTest, RefusedDocumentsCountNothingAndDoNotSave) {
  const std::string body = Doc(Track(Generator(Title("x"))));
  // Each entity multiplies the one before: a is ten letters, b is ten times a and thus a hundred,
  // and c repeats b again. The reference sits in the sequence name, away from any caption.
  std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE xmeml [<!ENTITY a \"aaaaaaaaaa\">";
  bomb +=
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
  bomb += "<xmeml><sequence><name>&c;</name></sequence></xmeml>";
  // body is readable by itself and has one title, so the cases built on it would count 1 if they
  // were not refused. In the two encoding cases the bytes stay UTF-8 while the declaration says
  // otherwise.
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"wrong root", "<fcpxml version=\"1.10\"><sequence/></fcpxml>"},
      {"a filter on its own", "<?xml version=\"1.0\" ?>\n<filter><effect/></filter>"},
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
    EXPECT_EQ(Run(premiereParser::ReadBatches, c.xml), 0) << c.name;
    EXPECT_EQ(started_.jobs, 0) << c.name;
    // Needed beside the zero count: some of these inputs hold no title at all, and for them 0
    // would not tell a refusal from an accepted document.
    EXPECT_EQ(Save(c.xml, {"v"}), "") << c.name;
  }
}

TEST_F(PremiereTest, SaveReplacesOnlyTheChangedValues) {
  // One value contains a typed reference to 13. Its ampersand is escaped, so it reads back as
  // those characters and not as a line break. Where a comment splits the old value into x and y, z
  // takes the place of the first piece, the second piece goes and the comment stays.
  const struct {
    const char* name;
    std::string upload;
    Strings values;
    std::string from, to;  // the one change in the copy ("" → the upload itself)
  } cases[] = {
      {"unchanged: the upload itself",
       Doc(Track(Generator(Title("a&#13;b")))),
       {"a" + kSign + "b"},
       "",
       ""},
      {"a line break is written &#13;, markup escaped, quotes as they are",
       Doc(Track(Generator(Title("a")))),
       {"\xEC\xB2\xAB" + kSign + " Tom & \"J\" 's <b> &#13;"},
       "<value>a</value>",
       "<value>\xEC\xB2\xAB&#13; Tom &amp; \"J\" 's &lt;b&gt; &amp;#13;</value>"},
      {"an empty value that was not counted stays; a counted one is replaced whole",
       Doc(Track(Generator(Title("") + Title("x<!-- c -->y")))),
       {"z"},
       "<value>x<!-- c -->y</value>",
       "<value>z<!-- c --></value>"},
      {"of several values, the last one is the parameter's",
       Doc(Track(Generator("<parameter><parameterid>str</parameterid><value>first</value>"
                           "<value>last</value></parameter>"))),
       {"new"},
       "<value>last</value>",
       "<value>new</value>"},
  };
  for (const auto& c : cases) {
    const std::string copy = Save(c.upload, c.values);
    EXPECT_EQ(copy, captiontest::WithChange(c.upload, c.from, c.to)) << c.name;
    // Reading back shows that the bytes expected above mean the saved value to the reader too.
    EXPECT_EQ(CaptionsOf(copy), c.values) << c.name;
  }
}

TEST_F(PremiereTest, ValuesGoByPositionPassingOverBlankTitles) {
  // Five items but three captions: the empty title and the font size take no position, so the
  // second value goes to the fourth item.
  const std::string doc = Doc(Track(Generator(Title("a")) + Generator(Title("")) +
                                    Generator(Param("fontsize", "Size", "not counted")) +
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
    const std::string copy = Save(doc, c.values);
    EXPECT_EQ(CaptionsOf(copy), c.after) << c.name;
    EXPECT_NE(copy.find("<value>not counted</value>"), std::string::npos) << c.name;
  }
}

TEST_F(PremiereTest, UploadsInOtherEncodingsKeepTheirEncoding) {
  const std::string xml = Doc(Track(Generator(Title(kHangul))));
  // The declaration is cut off because it names UTF-8, which would be untrue in another encoding.
  CheckOtherEncodings(xml.substr(xml.find("<!DOCTYPE")), kHangul, kHangul + "!");
}

TEST_F(PremiereTest, BadPayloadOrMissingUploadGivesErr) {
  // With this upload in place, the first and third calls below fail because of the payload and the
  // output name, not for lack of an upload.
  PutUpload("a.xml", Doc(Track(Generator(Title("x")))));
  EXPECT_EQ(premiereParser::SaveData("not json", "a.xml", "o.xml")["result"], "ERR");
  EXPECT_EQ(premiereParser::SaveData(Payload({"v"}), "missing.xml", "o.xml")["result"], "ERR");
  EXPECT_EQ(premiereParser::SaveData(Payload({"v"}), "a.xml", "../o.xml")["result"], "ERR");
  EXPECT_FALSE(Exists("o.xml"));
}

}  // namespace
