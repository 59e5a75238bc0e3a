/*
 * Exercises the SubRip code in three steps: cutting a text into cues, handing the non-blank
 * captions over as a batch job, and saving edited values into a copy of the upload. Tables of
 * named cases drive the larger tests, and each failure prints the case name. The tests on the
 * FormatTest fixture share started_, which holds what a read handed over and is reset before its
 * captions are compared again, and a work directory where uploads are put and copies are looked
 * for. The last two tests close the circle by reading a saved copy back.
 */
#include "formats/srt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "caption_test_util.h"
#include "formats/conv.h"

namespace {

using captiontest::FormatTest;
using captiontest::Payload;
using ConveCharset::Encoding;

// U+21B5 in UTF-8. It stands for a line break inside a caption, so a cue of the lines Hello and
// World is read as one string with this sign between them, and a saved value with the sign becomes
// two lines again.
const std::string kSign = "\xE2\x86\xB5";
// The second cue ends without a line feed, so reading it also shows that the end of the text
// closes a cue.
const std::string kTwoCues =
    "1\n00:00:01,000 --> 00:00:02,000\nHello\nWorld\n\n2\n00:00:03,000 --> 00:00:04,000\nBye";

// Copies the cue texts in file order, blank ones included, so that a whole document compares as
// one vector.
std::vector<std::string> Texts(const SrtParser::SrtParser& doc) {
  std::vector<std::string> v;
  for (const auto& c : doc.subs) v.push_back(c.Text);
  return v;
}

TEST(NewSRTParser, CutsCuesAndCleansTheirText) {
  // One byte over what a line may hold. The table uses it whole, 65,536 bytes, to be refused, and
  // with its first byte cut off, 65,535 bytes, to be read, which pins the limit from both sides.
  const std::string longLine(65536, 'x');
  // A cue is an index line, a time line and text lines up to a blank line. "lonely" is taken for
  // an index line with no time line after it, hence the time error. A lone CR ends no line, so
  // "1\r00:00\ra\r" is a single index line and fails in the same way.
  const struct {
    const char* name;
    std::string input;
    std::string error;  // empty: parses
    std::vector<std::string> texts;
  } cases[] = {
      {"two cues", kTwoCues, "", {"Hello" + kSign + "World", "Bye"}},
      {"CR LF line ends", "1\r\nT\r\nA\r\nB\r\n\r\n", "", {"A" + kSign + "B"}},
      {"markup stripped, references kept",
       "1\nT\n<i>Hi</i> there &amp; you\n",
       "",
       {"Hi there &amp; you"}},
      {"line-break tags in any spelling are line breaks",
       "1\nT\na<br>b<BR>c<br/>d<Br />e\n",
       "",
       {"a" + kSign + "b" + kSign + "c" + kSign + "d" + kSign + "e"}},
      {"empty text", "1\nT\n\n2\nT\nx\n", "", {"", "x"}},
      {"a line of spaces is blank", "1\nT\n  \n", "", {""}},
      {"extra blank lines between cues and at the end",
       "\n\n1\nT\na\n\n\n\n2\nT\nb\n\n\n",
       "",
       {"a", "b"}},
      {"stray index line", "1\nT\na\n\nlonely", "time info read error", {}},
      {"carriage returns only are one line", "1\r00:00\ra\r", "time info read error", {}},
      {"nothing", "", "data is empty", {}},
      {"blank lines only", "\n\r\n\n", "data is empty", {}},
      {"an overlong line refuses the text",
       "1\nT\na\n\n2\nT\n" + longLine + "\n",
       "line too long",
       {}},
      {"a last line of 65,535 bytes is read",
       "1\nT\n" + longLine.substr(1),
       "",
       {longLine.substr(1)}},
  };
  for (const auto& c : cases) {
    auto doc = SrtParser::NewSRTParser(c.input);
    // A refused text has no document to look at, so the message is compared in full and the case
    // ends here.
    if (!c.error.empty()) {
      ASSERT_FALSE(doc) << c.name;
      EXPECT_EQ(doc.error(), c.error) << c.name;
      continue;
    }
    // Must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(doc) << c.name << ": " << doc.error();
    EXPECT_EQ(Texts(*doc), c.texts) << c.name;
  }
}

TEST(NewSRTParser, KeepsIndexAndTimeLinesAsTheyStood) {
  // The literal is split after \xBF because a hex escape takes in every hex digit that follows it,
  // and the 7 would become part of the escape.
  auto doc = SrtParser::NewSRTParser(
      "\xEF\xBB\xBF"
      "7 \r\n 00:01 --> x\r\nhi\r\n");
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->subs.size(), 1u);
  // Only the line end is taken off: the byte-order mark and the space after the 7 stay, as does
  // the space before the time below.
  EXPECT_EQ(doc->subs[0].Idx,
            "\xEF\xBB\xBF"
            "7 ");
  EXPECT_EQ(doc->subs[0].Tline, " 00:01 --> x");
}

// textBegin and textEnd are byte offsets into the text that was parsed, with the end exclusive.
// They span the raw lines, so tags and inner line ends are still there while the last line end is
// not.
TEST(NewSRTParser, ReportsWhereEachCuesTextLinesLie) {
  const std::string text = "1\r\nT\r\n<i>a</i>\r\nb\r\n\r\n2\nT\n\n3\nT\nlast";
  auto doc = SrtParser::NewSRTParser(text);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->subs.size(), 3u);
  std::vector<std::string> lines;
  for (const auto& cue : doc->subs)
    lines.push_back(text.substr(cue.textBegin, cue.textEnd - cue.textBegin));
  EXPECT_EQ(lines, (std::vector<std::string>{"<i>a</i>\r\nb", "", "last"}));
  // A cue without text still has a place, right after its time line: "2\nT\n" starts at byte 21,
  // so the empty range starts at 25, where a text would go.
  EXPECT_EQ(doc->subs[1].textBegin, text.find("2\nT\n") + 4);
}

TEST_F(FormatTest, SrtReaderBatchesNonBlankCues) {
  EXPECT_EQ(Run(SrtParser::ReadBatches, kTwoCues), 2);
  ASSERT_EQ(started_.jobs, 1);
  // Both captions share batch 0, each closed by CR LF. The sign keeps a two-line caption on one
  // line of the batch, so lines and captions match one to one.
  EXPECT_EQ(started_.batches, (SpellCheck::BatchMap{{0, "Hello" + kSign + "World\r\nBye\r\n"}}));

  // Clears the job recorded above, so that the captions compared next come from the next run
  // alone.
  started_ = {};
  EXPECT_EQ(Run(SrtParser::ReadBatches, "1\nT\n\n2\nT\n \t\n\n3\nT\nz\n"), 1);
  EXPECT_EQ(started_.captions, std::vector<std::string>{"z"}) << "blank cues are not counted";

  started_ = {};
  // A text with only blank cues and a text the parser refuses both count 0, and neither starts a
  // job.
  EXPECT_EQ(Run(SrtParser::ReadBatches, "1\nT\n\n"), 0);
  EXPECT_EQ(Run(SrtParser::ReadBatches, "1\nT\na\n\nlonely"), 0);
  EXPECT_EQ(started_.jobs, 0);
}

// Values go to the non-blank cues in file order. With a blank first and second cue, the single
// value X lands in cue 3. The line ends come from the cue being written, so a break in a CR LF cue
// is written CR LF.
TEST_F(FormatTest, SrtSaveWritesValuesByPosition) {
  const struct {
    const char* name;
    std::string upload;
    std::string payload;
    std::string want;  // empty: "ERR" and no file
  } cases[] = {
      {"only the changed texts are replaced, LF line ends stay", kTwoCues,
       Payload({"Hi" + kSign + "there", "Bye"}),
       "1\n00:00:01,000 --> 00:00:02,000\nHi\nthere\n\n2\n00:00:03,000 --> 00:00:04,000\nBye"},
      {"fewer values keep the rest", "1\nT\n<i>a</i>\n\n2\nT\nb\nc\n", Payload({"X"}),
       "1\nT\n<i>X</i>\n\n2\nT\nb\nc\n"},
      {"extra values are ignored", "1\nT\na\n", Payload({"X", "Y"}), "1\nT\nX\n"},
      {"blank cues keep their text and take no value", "1\nT\n\n2\nT\n  \n\n3\nT\nc\n",
       Payload({"X"}), "1\nT\n\n2\nT\n  \n\n3\nT\nX\n"},
      {"CR LF cues take CR LF breaks", "1\r\nT\r\na\r\n\r\n2\r\nT\r\nb\r\n",
       Payload({"x" + kSign + "y", "b"}), "1\r\nT\r\nx\r\ny\r\n\r\n2\r\nT\r\nb\r\n"},
      {"a break that would leave a blank line is written <br>", "1\nT\na\n", Payload({"x\n\ny"}),
       "1\nT\nx<br>\ny\n"},
      {"payload not JSON", kTwoCues, "[{", ""},
      {"idx not a number", kTwoCues, R"([{"idx":"0","value":"a"}])", ""},
      {"upload not SubRip", "1\nT\na\n\nlonely", Payload({"X"}), ""},
  };
  for (const auto& c : cases) {
    PutUpload("in.srt", c.upload);
    // A copy left by the case before would make the check for a missing file fail, or pass for a
    // fresh one.
    std::filesystem::remove(dir_ / "out.srt");
    auto reply = SrtParser::SaveData(c.payload, "in.srt", "out.srt");
    // No case expects an empty copy, so an empty want can mark failure: the reply holds the result
    // alone, without a file name, and nothing is written.
    if (c.want.empty()) {
      EXPECT_EQ(reply, (formats::SaveReply{{"result", "ERR"}})) << c.name;
      EXPECT_FALSE(Exists("out.srt")) << c.name;
      continue;
    }
    EXPECT_EQ(reply, (formats::SaveReply{{"result", "OK"}, {"filename", "out.srt"}})) << c.name;
    EXPECT_EQ(ReadWork("out.srt"), c.want) << c.name;
  }
  EXPECT_EQ(SrtParser::SaveData(Payload({"X"}), "missing.srt", "out2.srt").at("result"), "ERR");
}

TEST_F(FormatTest, SrtSaveKeepsTheUploadEncoding) {
  const std::string hangul = "\xEC\x95\x88\xEB\x85\x95";  // 안녕, EUC-KR BE C8 B3 E7
  // U+1F600, which CP949 has no code for, so saving it into an EUC-KR upload forces the change to
  // UTF-8.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The copy keeps the upload's encoding while that can hold the values. Without a mark, C3 A9
  // would also be a valid EUC-KR pair, so that copy gets one. The UTF-16 strings are built with a
  // length, since their zero bytes would end a plain literal early: a 2-byte mark and 5 characters
  // of 2 bytes make 12.
  const struct {
    const char* name;
    std::string upload;
    std::string value;
    std::string want;
  } cases[] = {
      {"UTF-8 mark kept",
       "\xEF\xBB\xBF"
       "1\nT\na\n",
       hangul,
       "\xEF\xBB\xBF"
       "1\nT\n" +
           hangul + "\n"},
      {"UTF-8 without mark, ASCII left", "1\nT\n" + hangul + "\n", "b", "1\nT\nb\n"},
      {"UTF-8 without mark whose last Korean went gets a mark", "1\nT\n" + hangul + "\n",
       "\xC3\xA9",
       "\xEF\xBB\xBF"
       "1\nT\n\xC3\xA9\n"},
      {"UTF-16LE",
       std::string("\xFF\xFE"
                   "1\0\n\0T\0\n\0a\0",
                   12),
       "b",
       std::string("\xFF\xFE"
                   "1\0\n\0T\0\n\0b\0",
                   12)},
      {"UTF-16BE",
       std::string("\xFE\xFF\0"
                   "1\0\n\0T\0\n\0a",
                   12),
       "b",
       std::string("\xFE\xFF\0"
                   "1\0\n\0T\0\n\0b",
                   12)},
      {"EUC-KR as CP949", "1\nT\n\xBE\xC8\n\n2\nT\nx\n", hangul,
       "1\nT\n\xBE\xC8\xB3\xE7\n\n2\nT\nx\n"},
      {"EUC-KR that CP949 cannot hold: the whole copy UTF-8 with mark",
       "1\nT\n\xBE\xC8\n\n2\nT\n\xB3\xE7\n", emoji,
       "\xEF\xBB\xBF"
       "1\nT\n" +
           emoji + "\n\n2\nT\n\xEB\x85\x95\n"},
  };
  for (const auto& c : cases) {
    PutUpload("in.srt", c.upload);
    auto reply = SrtParser::SaveData(Payload({c.value}), "in.srt", "out.srt");
    EXPECT_EQ(reply.at("result"), "OK") << c.name;
    EXPECT_EQ(ReadWork("out.srt"), c.want) << c.name;
  }
}

// One fixture per fault seen in real files: the captions read, the copy written
// with the values (the captions as read when none are given), and the copy
// read back to exactly the values.
TEST_F(FormatTest, SrtFaultFixtures) {
  const std::string chicken = "\xEC\xB9\x98\xED\x82\xA8";  // 치킨, CP949 C4 A1 C5 B2
  // C2 A1 is a valid UTF-8 character as well, so the saved copy is as ambiguous as the upload and
  // must still be read back as CP949.
  const std::string jing = "\xEC\xA7\x95";                 // 징, CP949 C2 A1
  const std::string tooLong(66000, 'x');
  const struct {
    const char* name;
    std::string upload;
    std::vector<std::string> captions;
    // A "<" that would open a tag is written with an empty "</>" after it: "<b>y" becomes
    // "<</>b>y", and reading drops the "</>" to give "<b>y" back. In "1 < 2" nothing looks like a
    // tag, so it stays as it is.
    std::vector<std::string> values;  // empty: the captions as read
    std::optional<std::string> copy;  // nullopt: "ERR"
  } cases[] = {
      {"unchanged captions: the upload itself",
       "1\nT\n<i>Hi</i> there\n\n2\nT\n<font color=\"#ff0\">a</font>\r\n<b>b</b>\n",
       {"Hi there", "a" + kSign + "b"},
       {},
       "1\nT\n<i>Hi</i> there\n\n2\nT\n<font color=\"#ff0\">a</font>\r\n<b>b</b>\n"},
      {"a changed caption keeps the tags that wholly wrapped it",
       "1\nT\n<i>Hello\nWorld</i>\n\n2\nT\n<font c=1><B>x</B></font>\n\n3\nT\n<i>a</i> b "
       "<i>c</i>\n",
       {"Hello" + kSign + "World", "x", "a b c"},
       {"Bye" + kSign + "now", "y", "d"},
       "1\nT\n<i>Bye\nnow</i>\n\n2\nT\n<font c=1><B>y</B></font>\n\n3\nT\nd\n"},
      {"a formatting tag holding a line-break tag is no wrapping",
       "1\nT\n<font x=<br>>a</font>\n",
       {"a"},
       {"b"},
       "1\nT\nb\n"},
      {"a line of spaces and tabs separates cues, and stays",
       "1\nT\na\n \t\n2\nT\nb\n",
       {"a", "b"},
       {"a", "c"},
       "1\nT\na\n \t\n2\nT\nc\n"},
      {"a byte-order mark alone on the first line is no index line",
       "\xEF\xBB\xBF\n\n1\nT\na\n",
       {"a"},
       {"b"},
       "\xEF\xBB\xBF\n\n1\nT\nb\n"},
      {"a file with a mark whose caption starts with a stray byte",
       "\xEF\xBB\xBF"
       "1\nT\n\xB5x\n",
       {"\xB5x"},
       {"y"},
       "\xEF\xBB\xBF"
       "1\nT\ny\n"},
      {"a line over 65,536 bytes refuses the file",
       "1\nT\na\n\n2\nT\n" + tooLong + "\n\n3\nT\nc\n",
       {},
       {"b"},
       std::nullopt},
      {"EUC-KR that is also valid UTF-8",
       "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xC4\xA1\xC5\xB2\r\n",
       {chicken},
       {jing},
       "1\r\n00:00:01,000 --> 00:00:02,000\r\n\xC2\xA1\r\n"},
      {"values that look like markup are escaped, blank lines avoided",
       "1\nT\na\n\n2\nT\nb\n\n3\nT\nc\n\n4\nT\nd\n\n5\nT\n<i>e</i>\n",
       {"a", "b", "c", "d", "e"},
       {"x <b>y</b> & z", "</>" + kSign + "<!-- c -->", "1 < 2 > 0 &nbsp;", kSign + kSign,
        " \t" + kSign + "f" + kSign + " "},
       "1\nT\nx <</>b>y<</>/b> & z\n\n2\nT\n<</>/>\n<</>!-- c -</>->\n\n"
       "3\nT\n1 < 2 > 0 &nbsp;\n\n4\nT\n<br><br>\n\n5\nT\n<i> \t\nf<br> </i>\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadCaptions(SrtParser::ReadBatches, c.upload), c.captions) << c.name;
    // The refused file has no captions to fall back on, so its case names a value and the save is
    // tried with one.
    const std::vector<std::string>& values = c.values.empty() ? c.captions : c.values;
    auto copy = SaveCopy(SrtParser::SaveData, c.upload, values);
    EXPECT_EQ(copy, c.copy) << c.name;
    if (copy) {
      EXPECT_EQ(ReadCaptions(SrtParser::ReadBatches, *copy), values) << c.name;
    }
  }
}

// Real files in three encodings: read, save a marked value into every counted
// caption, read the copy back.
TEST_F(FormatTest, SrtSampleFilesRoundTrip) {
  for (const char* name :
       {"s01-cp949.srt", "s01-utf16.srt", "s01-utf8.srt", "s03-ascii-bom-cr.srt"}) {
    std::string bytes = captiontest::Sample(std::string("srt-tools/") + name);
    // Leaves the whole test, not just this file, when a sample cannot be read.
    if (bytes.empty()) GTEST_SKIP() << "samples not found at " << ZARVO_SAMPLES_DIR;
    // The reader is given UTF-8 here, while the upload below is stored as the original bytes, so
    // the save has to find the encoding itself.
    auto text = ConveCharset::GetUTF8buffer(bytes);
    ASSERT_TRUE(text) << name;
    started_ = {};
    int64_t count = Run(SrtParser::ReadBatches, *text);
    ASSERT_GT(count, 0) << name;
    ASSERT_EQ(started_.captions.size(), static_cast<size_t>(count)) << name;
    for (const auto& c : started_.captions) EXPECT_FALSE(formats::IsBlankCaption(c)) << name;

    std::vector<std::string> values;
    // Each value carries its number, so a caption saved in the wrong place shows up. The Hangul in
    // front must survive the file's own encoding, and the sign adds a line break to each.
    for (int64_t i = 0; i < count; ++i)
      values.push_back("\xEA\xB2\x80\xEC\x82\xAC " + std::to_string(i) + kSign + "ok");
    PutUpload(name, bytes);
    auto reply = SrtParser::SaveData(Payload(values), name, "copy.srt");
    ASSERT_EQ(reply.at("result"), "OK") << name;
    std::string copy = ReadWork("copy.srt");
    EXPECT_EQ(ConveCharset::DetectEncoding(copy), ConveCharset::DetectEncoding(bytes)) << name;

    auto copyText = ConveCharset::GetUTF8buffer(copy);
    ASSERT_TRUE(copyText) << name;
    started_ = {};
    EXPECT_EQ(Run(SrtParser::ReadBatches, *copyText), count) << name;
    EXPECT_EQ(started_.captions, values) << name;

    // Compares all cues, also the blank ones that the count leaves out: their number, index lines
    // and time lines must come through the save untouched.
    auto before = SrtParser::NewSRTParser(*text);
    auto after = SrtParser::NewSRTParser(*copyText);
    ASSERT_TRUE(before && after) << name;
    ASSERT_EQ(before->subs.size(), after->subs.size()) << name;
    for (size_t i = 0; i < before->subs.size(); ++i) {
      EXPECT_EQ(before->subs[i].Idx, after->subs[i].Idx) << name << " cue " << i;
      EXPECT_EQ(before->subs[i].Tline, after->subs[i].Tline) << name << " cue " << i;
    }
  }
}

}  // namespace
