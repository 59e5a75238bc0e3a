/*
 * Builds small FCPXML documents as strings and runs the finalcutParser functions over them, both
 * to read captions and to write edited ones back. Styled makes a run, Title wraps runs, Clip wraps
 * titles and Doc supplies the surrounding project, so a test spells out only the part it cares
 * about. Read tests go through Run and look at what the fixture recorded in started_, which is
 * cleared between cases. Save tests pass values that are matched to captions by position, compare
 * the copy with the upload, and read it back with CaptionsOf.
 */
#include "formats/finalcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caption_test_util.h"
#include "formats/caption_places.h"
#include "formats/conv.h"

namespace {

using captiontest::Payload;
using Strings = std::vector<std::string>;

// UTF-8 for ↵, which stands for a line break inside a caption. Reading turns line ends into it,
// and saving turns it back into the line end the document uses.
const std::string kSign = "\xE2\x86\xB5";
const std::string kOne = "\xED\x95\x98\xEB\x82\x98";                      // 하나
const std::string kThree = "\xEC\x85\x8B";                                // 셋
const std::string kFirstLine = "\xEC\xB2\xAB \xEC\xA4\x84";               // 첫 줄
const std::string kSecondLine = "\xEB\x91\x98\xEC\xA7\xB8 \xEC\xA4\x84";  // 둘째 줄

// The text goes in unescaped, so a caller must write references and CDATA itself. The result is
// one unbroken string, which lets the save tests search for it in an upload or a copy to pinpoint
// a single run.
std::string Styled(const std::string& text, const std::string& ref = "ts1") {
  return "<text-style ref=\"" + ref + "\">" + text + "</text-style>";
}

// A title as the editor writes it: params, its text with indented runs, the
// style definition, and what is connected to it.
std::string Title(const std::string& runs, const std::string& offset = "0s",
                  const std::string& connected = "", const std::string& element = "title") {
  // The style definition has a text-style element too, but outside the text element, so it must
  // not be taken for a run. Connected items follow the title's own text, nested inside the title,
  // which is how a title comes to hold other titles.
  return "<" + element + " ref=\"r2\" lane=\"1\" offset=\"" + offset +
         "\" name=\"Basic Title\">\n"
         "  <param name=\"Position\" key=\"9999/1\" value=\"0 -400\"/>\n"
         "  <text>\n"
         "    " +
         runs +
         "\n"
         "  </text>\n"
         "  <text-style-def id=\"ts1\">\n"
         "    <text-style font=\"Helvetica\" fontSize=\"63\" alignment=\"center\"/>\n"
         "  </text-style-def>\n" +
         connected + "</" + element + ">\n";
}

// The kind names both the opening and the closing tag, so the nesting stays well formed for
// whichever clip element a case asks for.
std::string Clip(const std::string& inner, const std::string& kind = "asset-clip") {
  return "<" + kind + " ref=\"r3\" offset=\"0s\" name=\"clip\" duration=\"10s\">\n" + inner + "</" +
         kind + ">\n";
}

// Resources are written before the library, so titles inside them start earlier in the document
// and are expected ahead of those in the spine.
std::string Doc(const std::string& spine, const std::string& resources = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n\n"
         "<fcpxml version=\"1.11\">\n"
         "  <resources>\n" +
         resources +
         "    <format id=\"r1\" frameDuration=\"100/2400s\" width=\"1920\" height=\"1080\"/>\n"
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

class FinalcutTest : public captiontest::XmlFormatTest {
 protected:
  // The base fixture receives the functions that find captions and save them. ReadBatches is not
  // among them, so the read tests pass it to Run themselves.
  FinalcutTest() : XmlFormatTest(finalcutParser::FindCaptions, finalcutParser::SaveData) {}
};

// Every title and caption with visible text, wherever it stands, in the order
// the titles start.
TEST_F(FinalcutTest, ReadsEveryTitleWhereverItStands) {
  // Puts one title directly in the nested spine and another a level deeper, on a clip of that
  // spine, so both depths have to be found.
  const std::string storyline = "<spine lane=\"1\" offset=\"2s\">\n" +
                                Title(Styled("in storyline")) +
                                Clip(Title(Styled("on a clip of it"))) + "</spine>\n";
  const std::string compound =
      "<media id=\"r9\" name=\"Compound\"><sequence format=\"r1\"><spine>" +
      Title(Styled("in compound")) + "</spine></sequence></media>\n";
  const std::string multicam =
      "<media id=\"r8\" name=\"MC\"><multicam format=\"r1\"><mc-angle name=\"A\" angleID=\"a\">" +
      Clip(Title(Styled("in an angle")), "video") + "</mc-angle></multicam></media>\n";
  // Two rows hinge on how text is gathered. Runs "A ", "B" and "C" give "A BC": the space inside
  // the first run stays, while the line end and indentation between runs are dropped. The texts
  // "one", "" and "two" give a single sign between the words, because an empty text adds no
  // separator.
  const struct {
    const char* name;
    std::string xml;
    Strings captions;
  } cases[] = {
      {"directly in the spine", Doc(Title(Styled(kOne))), {kOne}},
      {"connected to every kind of clip",
       Doc(Clip(Title(Styled("asset"))) + Clip(Title(Styled("clip")), "clip") +
           Clip(Title(Styled("video")), "video") + Clip(Title(Styled("sync")), "sync-clip") +
           Clip(Title(Styled("mc")), "mc-clip") + Clip(Title(Styled("ref")), "ref-clip") +
           Clip(Title(Styled("gap")), "gap")),
       {"asset", "clip", "video", "sync", "mc", "ref", "gap"}},
      {"a title connected to a title comes after it",
       Doc(Title(Styled("outer"), "1s", Title(Styled("inner"), "2s")) + Title(Styled("next"))),
       {"outer", "inner", "next"}},
      {"several titles on one clip",
       Doc(Clip(Title(Styled("a")) + Title(Styled("b")))),
       {"a", "b"}},
      {"in a connected storyline", Doc(Clip(storyline)), {"in storyline", "on a clip of it"}},
      {"in compound clips and multicam angles under resources",
       Doc(Title(Styled("spine")), compound + multicam),
       {"in compound", "in an angle", "spine"}},
      {"every pick of an audition",
       Doc("<audition>" + Title(Styled("pick 1")) + Clip(Title(Styled("pick 2"))) + "</audition>"),
       {"pick 1", "pick 2"}},
      {"caption elements",
       Doc(Clip(Title(Styled("cap 1"), "1s", "", "caption") +
                Title(Styled("cap 2"), "2s", "", "caption"))),
       {"cap 1", "cap 2"}},
      {"a project outside a library",
       "<fcpxml version=\"1.8\"><project name=\"p\"><sequence><spine>" + Title(Styled("p")) +
           "</spine></sequence></project></fcpxml>",
       {"p"}},
      {"events and bare clips at the root",
       "<fcpxml version=\"1.9\"><event name=\"e\">" + Clip(Title(Styled("e"))) + "</event>" +
           Clip(Title(Styled("bare")), "ref-clip") + "</fcpxml>",
       {"e", "bare"}},
      {"styled runs joined as they stand, indentation is no text",
       Doc(Title(Styled("A ", "ts1") + "\n      " + Styled("B", "ts2") + Styled("C", "ts3"))),
       {"A BC"}},
      {"several texts: one caption, the non-empty ones joined by a line break",
       Doc("<title><text>" + Styled("one") + "</text><text>" + Styled("") + "</text><text>" +
           Styled("two") + "</text></title>"),
       {"one" + kSign + "two"}},
      {"line ends inside a run are line breaks, spaces after them kept",
       Doc(Title(Styled(kFirstLine + "\r\n  " + kSecondLine + "&#13;&#10;x"))),
       {kFirstLine + kSign + "  " + kSecondLine + kSign + "x"}},
      {"blank titles, line ends only, runs outside a text and text outside runs pass over",
       Doc(Title(Styled("")) + Title(Styled("  \xE3\x80\x80")) + Title(Styled("\n\n")) +
           "<title><text-style>loose run</text-style><text>loose text</text></title>" +
           Title(Styled("x"))),
       {"x"}},
      {"references, CDATA and comments",
       Doc(Title(
           Styled("Tom &amp; Jerry&apos;s &lt;b&gt; &#34;q&#34; <![CDATA[<i>]]>a<!-- c -->b"))),
       {"Tom & Jerry's <b> \"q\" <i>ab"}},
  };
  for (const auto& c : cases) {
    // Clears what the previous case recorded, so the captions and jobs compared below come from
    // this document alone.
    started_ = {};
    int64_t n = Run(finalcutParser::ReadBatches, c.xml);
    EXPECT_EQ(n, static_cast<int64_t>(c.captions.size())) << c.name;
    EXPECT_EQ(started_.captions, c.captions) << c.name;
    // One document is one job however many captions it has: the row with seven kinds of clip still
    // expects 1.
    EXPECT_EQ(started_.jobs, c.captions.empty() ? 0 : 1) << c.name;
    // Places are found by a separate call, and must agree in number with the captions or a place
    // would be shown against the wrong caption.
    EXPECT_EQ(formats::CaptionPlaces("fcp", c.xml).size(), c.captions.size()) << c.name;
  }
}

TEST_F(FinalcutTest, PlacesAreTheTitlesOffsets) {
  // The title at 4s holds only a space, so it gets no place and uses up no number: the title after
  // it is number 3, not 4.
  const std::string xml =
      Doc(Title(Styled("a"), "1/25s", Title(Styled("b"), "3s")) + Title(Styled(" "), "4s") +
          "<title><text>" + Styled("no offset") + "</text></title>");
  // Numbers start at 1 and offsets are kept as written, so "1/25s" is not worked out to a time. A
  // title without an offset still has a place, with an empty string.
  const std::vector<formats::CaptionPlace> want = {{1, "1/25s", ""}, {2, "3s", ""}, {3, "", ""}};
  EXPECT_EQ(formats::CaptionPlaces("fcp", xml), want);
}

TEST_F(FinalcutTest, RefusedDocumentsCountNothingAndDoNotSave) {
  const std::string body = Doc(Clip(Title(Styled("x"))));
  // Drops the XML declaration and the doctype, so that a row can put its own in front of an
  // otherwise good document.
  const std::string root = body.substr(body.find("<fcpxml"));
  // The last two rows contain a complete title before the point where they go bad. Cutting 40
  // bytes ends the text inside the closing project tag, well past the title, so a count of 0 means
  // captions already met are not kept when the rest fails.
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
    EXPECT_EQ(Run(finalcutParser::ReadBatches, c.xml), 0) << c.name;
    EXPECT_EQ(started_.jobs, 0) << c.name;
    // An empty string is how a refused save shows itself, as opposed to an unchanged one, which
    // returns the upload.
    EXPECT_EQ(Save(c.xml, {"v"}), "") << c.name;
  }
}

// The copy is the upload with only the changed captions' texts replaced.
TEST_F(FinalcutTest, SaveReplacesOnlyTheChangedTexts) {
  const std::string bold = "\xEA\xB5\xB5\xEC\x9D\x80 ",
                    text = "\xEA\xB8\x80\xEC\x94\xA8";  // 굵은, 글씨
  // The two runs have different refs, so the expected text shows which run received the value and
  // that both keep their attributes.
  const std::string twoRuns = Styled(bold, "ts0") + Styled(text, "ts1");
  // The less obvious rows: a run written as an empty element has no content to fill, so the next
  // run takes the value. With two texts, the whole value goes into the first and the second is
  // emptied, which still reads back as one caption. In the row with a comment, the letters, CDATA
  // and reference are replaced by "z", but the comment stays behind it.
  const struct {
    const char* name;
    std::string upload;
    Strings values;
    std::string from, to;  // the one change in the copy ("" → the upload itself)
  } cases[] = {
      {"unchanged: the upload itself", Doc(Clip(Title(twoRuns))), {bold + text}, "", ""},
      {"no values: the upload itself", Doc(Clip(Title(twoRuns))), {}, "", ""},
      {"a changed title puts the value in its first run and empties the others",
       Doc(Clip(Title(twoRuns))),
       {"X"},
       twoRuns,
       Styled("X", "ts0") + Styled("", "ts1")},
      {"an empty first run takes the value",
       Doc(Title(Styled("", "ts0") + Styled("b", "ts1"))),
       {"new"},
       Styled("", "ts0") + Styled("b", "ts1"),
       Styled("new", "ts0") + Styled("", "ts1")},
      {"an empty-element first run is passed by",
       Doc(Title("<text-style ref=\"ts0\"/>" + Styled("b", "ts1"))),
       {"new"},
       Styled("b", "ts1"),
       Styled("new", "ts1")},
      {"several texts: the first run of the first takes it all",
       Doc("<title><text>" + Styled("one") + "</text><text>" + Styled("two") + "</text></title>"),
       {"1" + kSign + "2"},
       Styled("one") + "</text><text>" + Styled("two"),
       Styled("1\n2") + "</text><text>" + Styled("")},
      {"escaping: & < > escaped, quotes as they are",
       Doc(Title(Styled("a"))),
       {"Tom & Jerry's <b> \"q\" ]]> &amp;"},
       Styled("a"),
       Styled("Tom &amp; Jerry's &lt;b&gt; \"q\" ]]&gt; &amp;amp;")},
      {"a line break is the document's line end",
       Doc(Title(Styled("a"))),
       {kSign + "x" + kSign + kSign + " y" + kSign},
       Styled("a"),
       Styled("\nx\n\n y\n")},
      {"comments, CDATA and references in a changed run",
       Doc(Title(Styled("a<!-- c -->b<![CDATA[<c>]]>&amp;"))),
       {"z"},
       Styled("a<!-- c -->b<![CDATA[<c>]]>&amp;"),
       Styled("z<!-- c -->")},
      {"tabs kept", Doc(Title(Styled("a"))), {"a\tb"}, Styled("a"), Styled("a\tb")},
  };
  for (const auto& c : cases) {
    const std::string copy = Save(c.upload, c.values);
    // Comparing the whole string, not just the captions, catches a change to any byte outside the
    // expected replacement.
    EXPECT_EQ(copy, captiontest::WithChange(c.upload, c.from, c.to)) << c.name;
    // With no values the copy still has its captions, so comparing them with the empty list would
    // fail.
    if (!c.values.empty()) {
      EXPECT_EQ(CaptionsOf(copy), c.values) << c.name;
    }
  }
}

TEST_F(FinalcutTest, SaveKeepsTheDocumentsLineEndsAndNesting) {
  std::string crlf = Doc(Title(Styled("a"), "0s", Title(Styled("b"))) + Title(Styled("c")));
  // After the insertion the newline sits at at + 1, so the search resumes at at + 2. Resuming one
  // byte earlier would find the same newline again and never finish.
  for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) {
    crlf.insert(at, "\r");
  }
  // One value per title in the order they start: the outer title, the one nested in it, then the
  // next in the spine.
  const Strings values = {"A" + kSign + "A", "B", "C"};
  const std::string copy = Save(crlf, values);
  EXPECT_EQ(CaptionsOf(copy), values);
  EXPECT_NE(copy.find(Styled("A\r\nA")), std::string::npos) << copy;
  std::string want = crlf;
  // Each run occurs once in the upload, so replacing the first match is enough, and the earlier
  // replacements do not create a later search text.
  for (auto [from, to] : {std::pair{Styled("a"), Styled("A\r\nA")},
                          {Styled("b"), Styled("B")},
                          {Styled("c"), Styled("C")}}) {
    want.replace(want.find(from), from.size(), to);
  }
  EXPECT_EQ(copy, want);
}

TEST_F(FinalcutTest, ValuesGoByPositionPassingOverBlankTitles) {
  // The second of the four titles is blank and takes no value, so the value "3" belongs to the
  // third title, although it is second in the list.
  const std::string upload =
      Doc(Title(Styled(kOne)) + Title(Styled("")) + Title(Styled(kThree)) + Title(Styled("four")));
  const struct {
    const char* name;
    Strings values;
    Strings after;
  } cases[] = {
      {"blank title keeps its place", {"1", "3", "4"}, {"1", "3", "4"}},
      {"fewer values keep the rest", {"1"}, {"1", kThree, "four"}},
      {"extra values ignored", {"1", "3", "4", "5"}, {"1", "3", "4"}},
  };
  for (const auto& c : cases) {
    const std::string copy = Save(upload, c.values);
    EXPECT_EQ(CaptionsOf(copy), c.after) << c.name;
    // The blank title's empty run must still be in the copy, neither filled nor removed.
    EXPECT_NE(copy.find(Styled("")), std::string::npos) << c.name;
  }
}

TEST_F(FinalcutTest, UploadsInOtherEncodingsKeepTheirEncoding) {
  const std::string xml = Doc(Clip(Title(Styled(kOne))));
  // Starting at the doctype leaves out the declaration, which names UTF-8 and would contradict a
  // document stored in another encoding.
  CheckOtherEncodings(xml.substr(xml.find("<!DOCTYPE")), kOne, kThree);
}

TEST_F(FinalcutTest, LargeDocumentsReadAndSave) {
  std::string many;
  Strings captions, values;
  for (int i = 0; i < 3000; ++i) {
    captions.push_back("\xEC\x9E\x90\xEB\xA7\x89 " + std::to_string(i));
    // Odd entries keep their caption and even ones change, so edited and untouched titles
    // alternate through the document: "v0", then caption 1 as it was, then "v2".
    values.push_back(i % 2 ? captions.back() : "v" + std::to_string(i));
    many += Clip(Title(Styled(captions.back())));
  }
  // The opposite shape: no line ends at all, and a 70000-byte attribute value ahead of the only
  // title.
  const std::string oneLine =
      "<fcpxml version=\"1\"><library><event><project name=\"" + std::string(70000, 'n') +
      "\"><sequence><spine><asset-clip><title><text><text-style>a</text-style></text>"
      "</title></asset-clip></spine></sequence></project></event></library></fcpxml>";
  started_ = {};
  EXPECT_EQ(Run(finalcutParser::ReadBatches, Doc(many)), 3000);
  EXPECT_EQ(started_.captions, captions);
  EXPECT_EQ(CaptionsOf(Save(Doc(many), values)), values);
  // The record in started_ is not cleared before this second run, so only the returned count is
  // checked.
  EXPECT_EQ(Run(finalcutParser::ReadBatches, oneLine), 1);
  EXPECT_EQ(CaptionsOf(Save(oneLine, {"b"})), Strings{"b"});
}

}  // namespace
