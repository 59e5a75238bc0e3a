/*
 * Checks, for each work type, that CaptionPlaces turns a document's text into a list of number,
 * start and end, with the positions kept as strings in the document's own notation. Small lambdas
 * build the repetitive XML, and one table drives all the formats through the same call.
 */
#include "formats/caption_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace formats {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CaptionPlace; failed comparisons then show readable fields.
void PrintTo(const CaptionPlace& p, std::ostream* os) {
  *os << "{" << p.number << "|" << p.start << "|" << p.end << "}";
}
}  // namespace formats

namespace {

using formats::CaptionPlace;

// One entry per counted caption, in reading order, blank and passed-over
// captions left out as the readers leave them out.
TEST(CaptionPlaces, OnePerCountedCaptionInOrder) {
  // The offset sits on the title, not on the asset-clip; this format gives no end, so the rows
  // expect an empty one.
  auto fcpClip = [&](const std::string& offset, const std::string& text) {
    return "<asset-clip><title offset=\"" + offset + "\"><text><text-style>" + text +
           "</text-style></text></title></asset-clip>";
  };
  auto appItem = [](const std::string& start, const std::string& end, const std::string& text) {
    return "<generatoritem><start>" + start + "</start><end>" + end +
           "</end><effect><parameter><parameterid>str</parameterid><name>Text</name><value>" +
           text + "</value></parameter></effect></generatoritem>";
  };
  // SubRip keeps a written index such as 7, while the third block, headed x, gets 3 although the
  // blank block before it is left out. SAMI and XML number only counted captions. A blank SYNC
  // still ends the caption before it, at 2000 here; the last caption has no end.
  const struct {
    const char* name;
    const char* workType;
    std::string text;
    std::vector<CaptionPlace> places;
  } cases[] = {
      {"SubRip: index and times as written",
       "srt",
       "\xEF\xBB\xBF"
       "7\n00:00:01,000 --> 00:00:02,500\na\n\n8\nT\n \n\nx\n00:00:03,000-->00:00:04,000 X:1\nb\n",
       {{7, "00:00:01,000", "00:00:02,500"}, {3, "00:00:03,000", "00:00:04,000"}}},
      {"SubRip refused", "srt", "1\nT\na\n\nlonely", {}},
      {"SAMI: Start of the sync and of the next one",
       "smi",
       "<SAMI><BODY><SYNC Start=1000><P>a<SYNC Start=2000><P>&nbsp;<SYNC start=\"3000\"><P>b"
       "<SYNC Start=4000><P>c</BODY>",
       {{1, "1000", "2000"}, {2, "3000", "4000"}, {3, "4000", ""}}},
      {"Premiere: start and end of the generator item",
       "app",
       "<xmeml><sequence><media><video><track>" + appItem("10", "20", "a") +
           appItem("30", "40", "") + appItem("50", "60", "c") +
           "</track></video></media></sequence></xmeml>",
       {{1, "10", "20"}, {2, "50", "60"}}},
      {"Final Cut: the title's offset",
       "fcp",
       "<fcpxml><library><event><project><sequence><spine>" + fcpClip("1/25s", "a") +
           fcpClip("2s", " ") + fcpClip("3s", "c") +
           "</spine></sequence></project></event></library></fcpxml>",
       {{1, "1/25s", ""}, {2, "3s", ""}}},
      {"unknown work type", "txt", "1\nT\na\n", {}},
  };
  for (const auto& c : cases) {
    // A refused document and an unknown work type both yield an empty list.
    EXPECT_EQ(formats::CaptionPlaces(c.workType, c.text), c.places) << c.name;
  }
}

}  // namespace
