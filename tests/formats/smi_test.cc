/*
 * Checks a SAMI parser at three levels: how it cuts the body into sync blocks, which blocks the
 * reader counts as captions, and what the saver writes into a copy. The parser tests compare block
 * lists and byte ranges. The reader and saver tests share a fixture, which holds the files and
 * records in started_ what a read sent off. Reader and saver pass over the same blocks, so the
 * n-th value belongs to the n-th counted caption, and several saves are checked by reading the
 * copy again.
 */
#include "formats/smi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "caption_test_util.h"
#include "formats/conv.h"

namespace {

using captiontest::FormatTest;
using captiontest::Payload;

// In a caption this sign, U+21B5, stands for a br tag in whatever spelling. Saving a changed
// caption writes it as a plain lower-case br.
const std::string kSign = "\xE2\x86\xB5";
const std::string kHello = "\xEC\x95\x88\xEB\x85\x95";                  // 안녕
const std::string kHelloRest = "\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94";  // 하세요
const std::string kHeader = "<SAMI>\r\n<HEAD><TITLE>t</TITLE></HEAD>\r\n<BODY>";
const std::string kFooter = "</BODY>\r\n</SAMI>\r\n";
// Two blocks but one caption: the second block holds nothing but an nbsp and is not counted.
const std::string kExample = kHeader + "\r\n<SYNC Start=1000><P Class=KRCC>" + kHello + "<br>" +
                             kHelloRest + "\r\n<SYNC Start=2000><P Class=KRCC>&nbsp;\r\n" + kFooter;

// The three strings of a parsed block, so that a whole list can be compared in one check. The byte
// range and passedOver are left out here and have a test of their own.
struct Block {
  std::string sync, ptag, text;
  bool operator==(const Block&) const = default;
};
// gtest picks this operator up for its failure messages, which would otherwise show a block as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << "{" << b.sync << "|" << b.ptag << "|" << b.text << "}";
}

std::vector<Block> Blocks(const SmiParser::SmiParser& doc) {
  std::vector<Block> v;
  for (const auto& s : doc.subs) v.push_back({s.Sync, s.PTag, s.Text});
  return v;
}

// There is no line end on either side of the body, so a test sees just the white space it puts in
// itself.
std::string Doc(const std::string& body) { return "<SAMI><BODY>" + body + "</BODY></SAMI>"; }

TEST(NewSMIParser, CutsTheBodyIntoSyncBlocks) {
  const std::string s1 = "<SYNC Start=1000>", p = "<P Class=KRCC>";
  // The case with mixed br spellings shows three rules for line ends: the one between c and d
  // becomes a space, the one right after a br vanishes, and the one after "e " adds nothing to the
  // space already there. Body markers count in all lower or all upper case, even mixed with one
  // another, but not as Body. Either spelling of the sync tag starts the next block, and a block
  // without a paragraph tag does not borrow one from the block behind it.
  const struct {
    const char* name;
    std::string input;
    std::string error;  // empty: parses
    std::vector<Block> blocks;
  } cases[] = {
      {"example",
       kExample,
       "",
       {{s1, p, kHello + kSign + kHelloRest}, {"<SYNC Start=2000>", p, "&nbsp;"}}},
      {"last block cleaned like the others",
       Doc(s1 + p + "end<br>\r\n"),
       "",
       {{s1, p, "end" + kSign}}},
      {"tags between sync and paragraph are dropped",
       Doc(s1 + "\r\n" + p + "Hi"),
       "",
       {{s1, p, "Hi"}}},
      {"markup stripped, spaces kept",
       Doc(s1 + p + " <font color=\"#ffff00\">yellow</font> text\t"),
       "",
       {{s1, p, " yellow text\t"}}},
      {"line-break tags in any spelling, a line end between words is a space",
       Doc(s1 + p + "a<BR>b<br/>c\r\nd <Br >\ne \nf"),
       "",
       {{s1, p, "a" + kSign + "b" + kSign + "c d " + kSign + "e f"}}},
      {"lower-case markers",
       "<sami><body><sync start=1><p class=k>a</body>",
       "",
       {{"<sync start=1>", "<p class=k>", "a"}}},
      {"mixed body markers", "<body>" + s1 + p + "a</BODY>", "", {{s1, p, "a"}}},
      {"no sync tag", Doc("\r\n<P>stray\r\n"), "", {}},
      {"a block without paragraph tag keeps its text",
       Doc(s1 + "alone\r\n<SYNC Start=2000>" + p + "next"),
       "",
       {{s1, "", "alone"}, {"<SYNC Start=2000>", p, "next"}}},
      {"the last block without paragraph tag", Doc(s1 + "alone"), "", {{s1, "", "alone"}}},
      {"the earlier spelling counts",
       Doc("<sync start=1><p class=k>a\r\n<SYNC Start=2><P Class=K>b\r\n<sync start=3><p>c"),
       "",
       {{"<sync start=1>", "<p class=k>", "a"},
        {"<SYNC Start=2>", "<P Class=K>", "b"},
        {"<sync start=3>", "<p>", "c"}}},
      {"text in front of the first sync is dropped",
       Doc("junk" + s1 + p + "a"),
       "",
       {{s1, p, "a"}}},
      {"<Body> is no marker", "<Body>" + s1 + p + "a</Body>", "<body> not found", {}},
      {"no closing marker", "<BODY>" + s1 + p + "a", "</body> not found", {}},
      {"closing marker only before the opening one",
       "</BODY><BODY>" + s1 + p + "a",
       "</body> not found",
       {}},
      {"sync tag never closed",
       Doc(s1 + p + "a<SYNC Start=2000"),
       "Bad Syntex sync closer error",
       {}},
      {"paragraph tag never closed", Doc(s1 + "<P Class"), "Bad Syntex p tag close error", {}},
  };
  for (const auto& c : cases) {
    auto doc = SmiParser::NewSMIParser(c.input);
    if (!c.error.empty()) {
      // ASSERT and not EXPECT, because error() may be asked for only after a failed parse.
      ASSERT_FALSE(doc) << c.name;
      EXPECT_EQ(doc.error(), c.error) << c.name;
      continue;
    }
    // gtest evaluates the streamed part on failure alone, so error() is not called on a document
    // that parsed.
    ASSERT_TRUE(doc) << c.name << ": " << doc.error();
    EXPECT_EQ(Blocks(*doc), c.blocks) << c.name;
  }
}

TEST(NewSMIParser, FindsTagEndsNearAndPastTheFirst64BytesOfABlock) {
  // The ends of the sync and paragraph tags fall before, at and after the
  // 64th byte of the block, which is followed by enough blocks that none is
  // read near the body's end.
  const std::string next = "<SYNC Start=2000><P Class=KRCC>b\r\n";
  // The sync tag is 22 bytes plus syncPad and the paragraph tag 14 plus ptagPad. The first
  // therefore ends at byte 22 to 72, on the 64th when syncPad is 42, and the second at byte 36 to
  // 126, on the 64th when the two pads add up to 28. Changing the literals shifts these ranges, so
  // the loop limits have to follow.
  for (size_t syncPad = 0; syncPad <= 50; ++syncPad) {
    for (size_t ptagPad = 0; ptagPad <= 40; ++ptagPad) {
      const std::string sync = "<SYNC Start=1000 x=\"" + std::string(syncPad, 's') + "\">";
      const std::string ptag = "<P Class=KRCC" + std::string(ptagPad, ' ') + ">";
      std::string body = sync + ptag + "a<br>c\r\n";
      for (int i = 0; i < 4; ++i) body += next;
      auto doc = SmiParser::NewSMIParser(Doc(body));
      ASSERT_TRUE(doc) << syncPad << "/" << ptagPad;
      const auto blocks = Blocks(*doc);
      // One padded block and four fillers. The count has to hold before the blocks are indexed.
      ASSERT_EQ(blocks.size(), 5u) << syncPad << "/" << ptagPad;
      EXPECT_EQ(blocks[0], (Block{sync, ptag, "a" + kSign + "c"})) << syncPad << "/" << ptagPad;
      // If the end of the first block were found too late, it would swallow the start of this one.
      EXPECT_EQ(blocks[1], (Block{"<SYNC Start=2000>", "<P Class=KRCC>", "b"}));
    }
  }
}

TEST(NewSMIParser, ReportsWhereEachCaptionsMarkupLies) {
  // The text opens with a byte order mark, so the offsets have to count its three bytes. Line ends
  // and comments lie on both sides of the first caption, and a paragraph in a second language
  // follows it.
  const std::string text = "\xEF\xBB\xBF" + kHeader +
                           "\r\n<SYNC Start=1><P Class=KRCC>\r\n<!-- c -->\r\n<i>a</i><br>b\r\n"
                           "<!-- d -->\r\n<P Class=ENCC>en\r\n<SYNC Start=2><P>&nbsp;\r\n" +
                           kFooter;
  auto doc = SmiParser::NewSMIParser(text);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->subs.size(), 2u);
  const auto& first = doc->subs[0];
  // The range leaves out the line ends, the comments and the ENCC paragraph around the caption but
  // keeps the tags inside it, whereas Text has them removed or turned into the sign.
  EXPECT_EQ(text.substr(first.textBegin, first.textEnd - first.textBegin), "<i>a</i><br>b");
  EXPECT_EQ(first.Text, "a" + kSign + "b");
  EXPECT_FALSE(first.passedOver);
  const auto& second = doc->subs[1];
  EXPECT_EQ(text.substr(second.textBegin, second.textEnd - second.textBegin), "&nbsp;");
  // A passed-over block still has a range with text in it, so callers have to go by the flag and
  // not by an empty range.
  EXPECT_TRUE(second.passedOver);
}

TEST_F(FormatTest, SmiReaderPassesOverNbspAndBlankBlocks) {
  EXPECT_EQ(Run(SmiParser::ReadBatches, kExample), 1);
  ASSERT_EQ(started_.jobs, 1);
  // The batch carries a CRLF behind the caption; started_.captions, compared further down, shows
  // captions without it.
  EXPECT_EQ(started_.batches, (SpellCheck::BatchMap{{0, kHello + kSign + kHelloRest + "\r\n"}}));

  started_ = {};
  // Six blocks, two captions. The second and third are blank and empty, the fourth has an nbsp
  // without its semicolon, and the sixth is passed over although there are words in front of its
  // nbsp.
  std::string body =
      "<SYNC Start=1><P>a<SYNC Start=2><P> \r\n<SYNC Start=3><P><SYNC Start=4><P>&nbsp<SYNC "
      "Start=5><P>b<SYNC Start=6><P>Tom &amp; Jerry&nbsp;";
  EXPECT_EQ(Run(SmiParser::ReadBatches, Doc(body)), 2);
  EXPECT_EQ(started_.captions, (std::vector<std::string>{"a", "b"}));

  started_ = {};
  // An empty body and a text that does not parse both count 0. started_ is not cleared in between,
  // so the job check below covers both runs.
  EXPECT_EQ(Run(SmiParser::ReadBatches, Doc("\r\n")), 0);
  EXPECT_EQ(Run(SmiParser::ReadBatches, "<Body></Body>"), 0);
  EXPECT_EQ(started_.jobs, 0);
}

TEST_F(FormatTest, SmiSaveWritesValuesByPosition) {
  // Values are dealt out to counted blocks alone. With X and Y for a blank block, an nbsp block
  // and c, X replaces c, and Y finds no block and is dropped. With no values, or with no sync tag,
  // the copy equals the upload down to its line ends.
  const struct {
    const char* name;
    std::string upload;
    std::string payload;
    std::string want;  // empty: "ERR" and no file
  } cases[] = {
      {"only the changed caption is replaced", kExample, Payload({kHello + kHelloRest + "!"}),
       kHeader + "\r\n<SYNC Start=1000><P Class=KRCC>" + kHello + kHelloRest +
           "!\r\n<SYNC Start=2000><P Class=KRCC>&nbsp;\r\n" + kFooter},
      {"no values: the upload itself", Doc("<SYNC Start=1000>\r\n<P Class=KRCC>Hi<br>\r\n"),
       Payload({}), Doc("<SYNC Start=1000>\r\n<P Class=KRCC>Hi<br>\r\n")},
      {"line breaks written as <br>", Doc("<SYNC Start=1><P>a"), Payload({"x" + kSign + "y"}),
       Doc("<SYNC Start=1><P>x<br>y")},
      {"blank and nbsp blocks take no value",
       Doc("<SYNC Start=1><P> <SYNC Start=2><P>&nbsp;<SYNC Start=3><P>c"), Payload({"X", "Y"}),
       Doc("<SYNC Start=1><P> <SYNC Start=2><P>&nbsp;<SYNC Start=3><P>X")},
      {"block without paragraph tag", Doc("<SYNC Start=1>a<SYNC Start=2><P>b"), Payload({"X", "Y"}),
       Doc("<SYNC Start=1>X<SYNC Start=2><P>Y")},
      {"no sync: the upload itself", Doc("\r\n"), Payload({"X"}), Doc("\r\n")},
      {"a stray line in the body stays", Doc("\r\n<-- Open play menu\r\n<SYNC Start=1><P>a\r\n"),
       Payload({"b"}), Doc("\r\n<-- Open play menu\r\n<SYNC Start=1><P>b\r\n")},
      {"payload not JSON", kExample, "nope", ""},
      {"upload not SAMI", "<Body></Body>", Payload({"X"}), ""},
  };
  for (const auto& c : cases) {
    PutUpload("in.smi", c.upload);
    // A file left by the case before could pass for the copy of this one, above all where no file
    // may be written.
    std::filesystem::remove(dir_ / "out.smi");
    auto reply = SmiParser::SaveData(c.payload, "in.smi", "out.smi");
    if (c.want.empty()) {
      EXPECT_EQ(reply, (formats::SaveReply{{"result", "ERR"}})) << c.name;
      EXPECT_FALSE(Exists("out.smi")) << c.name;
      continue;
    }
    EXPECT_EQ(reply, (formats::SaveReply{{"result", "OK"}, {"filename", "out.smi"}})) << c.name;
    EXPECT_EQ(ReadWork("out.smi"), c.want) << c.name;
  }
}

// One fixture per fault seen in real files: the captions read, the copy written
// with the values (the captions as read when none are given), and the copy
// read back to exactly the values.
TEST_F(FormatTest, SmiFaultFixtures) {
  const std::string kr = "<SYNC Start=1000><P Class=KRCC>";
  const std::string hello = kHello + kHelloRest;       // 안녕하세요
  const std::string one = "\xED\x95\x98\xEB\x82\x98";  // 하나
  const std::string two = "\xEB\x91\x98";              // 둘
  // A risky value is split with an empty closing tag, which the reader strips again. The comment
  // end in one value gets it between its two hyphens, so it cannot close the comment opened in the
  // block before; the opening angle brackets and the ampersand of an nbsp are split off in the
  // same way. A changed caption keeps tags that enclose the whole of it, like Font and B around a,
  // while the i around b goes, since it covered just a part.
  const struct {
    const char* name;
    std::string body;
    // The first paragraph of a block alone gives the caption, and the ones behind it stay out.
    // Sync tags inside a closed comment start no block, and a closing body marker there does not
    // end the body.
    std::vector<std::string> captions;
    std::vector<std::string> values;  // empty: the captions as read
    std::string copyBody;             // between "<SAMI><BODY>" and "</BODY></SAMI>"
  } cases[] = {
      {"a second language is a further paragraph, not part of the caption",
       kr + hello + "\r\n<P Class=ENCC>Hello\r\n<SYNC Start=2000><P Class=KRCC>" + one +
           "<p class=enc>One<p Class=JP>x",
       {hello, one},
       {hello + "!", one},
       kr + hello + "!\r\n<P Class=ENCC>Hello\r\n<SYNC Start=2000><P Class=KRCC>" + one +
           "<p class=enc>One<p Class=JP>x"},
      {"<PRE> is no paragraph tag", kr + "a<PRE>b</PRE>", {"ab"}, {}, kr + "a<PRE>b</PRE>"},
      {"line breaks in any spelling and line ends inside a caption",
       kr + one + "<BR>" + two + "<br/>" + one + "\r\n<SYNC Start=2><P>" + one + "\n" + two +
           "\n\n<SYNC Start=3><P>\na \nb<br>\nc\n",
       {one + kSign + two + kSign + one, one + " " + two, "a b" + kSign + "c"},
       {},
       kr + one + "<BR>" + two + "<br/>" + one + "\r\n<SYNC Start=2><P>" + one + "\n" + two +
           "\n\n<SYNC Start=3><P>\na \nb<br>\nc\n"},
      {"markers inside comments are no markers",
       "<!-- <SYNC Start=1><P>x -->\r\n" + kr +
           "a\r\n<!-- <SYNC Start=600><P Class=KRCC>b -->\r\n"
           "<SYNC Start=700><P Class=KRCC>c<!-- </BODY> -->",
       {"a", "c"},
       {"A", "C"},
       "<!-- <SYNC Start=1><P>x -->\r\n" + kr +
           "A\r\n<!-- <SYNC Start=600><P Class=KRCC>b -->\r\n"
           "<SYNC Start=700><P Class=KRCC>C<!-- </BODY> -->"},
      {"unchanged captions keep their markup",
       kr + "<font color=\"#ffff00\">a</font> <i>b</i>\r\n<SYNC Start=2><P>&nbsp;<i></i>",
       {"a b"},
       {},
       kr + "<font color=\"#ffff00\">a</font> <i>b</i>\r\n<SYNC Start=2><P>&nbsp;<i></i>"},
      {"a changed caption keeps the tags that wholly wrapped it",
       kr + "\r\n<Font Color=#FFFF00><B>a</B></Font>\r\n<SYNC Start=2><P><i>b</i> c",
       {"a", "b c"},
       {"x", "y"},
       kr + "\r\n<Font Color=#FFFF00><B>x</B></Font>\r\n<SYNC Start=2><P>y"},
      {"a saved value cannot close a comment left open in another block",
       kr + "a <!-- open\r\n<SYNC Start=2><P>b",
       {"a ", "b"},
       {"a ", "x -->"},
       kr + "a <!-- open\r\n<SYNC Start=2><P>x -</>->"},
      {"a \"<P\" right before the next sync stays one",
       kr + "a<SYNC Start=2><P",
       {"a"},
       {},
       kr + "a<SYNC Start=2><P"},
      {"values that look like markup or &nbsp are escaped",
       kr + "a<SYNC Start=2><P>b<SYNC Start=3><P>c",
       {"a", "b", "c"},
       {"&nbsp;" + kSign, "<SYNC Start=9><P>x</BODY>", kSign + kSign},
       kr + "&</>nbsp;<br><SYNC Start=2><P><</>SYNC Start=9><</>P>x<</>/BODY>"
            "<SYNC Start=3><P><br><br>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadCaptions(SmiParser::ReadBatches, Doc(c.body)), c.captions) << c.name;
    // A case without values saves the captions it has read. Its copy must then equal the upload,
    // odd spellings and inner markup included.
    const std::vector<std::string>& values = c.values.empty() ? c.captions : c.values;
    auto copy = SaveCopy(SmiParser::SaveData, Doc(c.body), values);
    EXPECT_EQ(copy, Doc(c.copyBody)) << c.name;
    // Without a copy there is nothing to dereference, and the comparison above has already failed.
    if (copy) {
      EXPECT_EQ(ReadCaptions(SmiParser::ReadBatches, *copy), values) << c.name;
    }
  }
}

TEST_F(FormatTest, SmiSaveOfUtf16UploadStaysUtf16) {
  std::string utf8 = Doc("<SYNC Start=1><P>a");
  // The big-endian mark, then a zero byte in front of each character. This makes valid UTF-16 only
  // as long as the document is ASCII.
  std::string upload = "\xFE\xFF";
  for (char ch : utf8) upload += std::string{'\0', ch};
  PutUpload("in.smi", upload);
  ASSERT_EQ(SmiParser::SaveData(Payload({"b"}), "in.smi", "out.smi").at("result"), "OK");
  std::string want = "\xFE\xFF";
  for (char ch : Doc("<SYNC Start=1><P>b")) want += std::string{'\0', ch};
  EXPECT_EQ(ReadWork("out.smi"), want);
}

// Real files in three encodings: read, save a marked value into every counted
// caption, read the copy back.
TEST_F(FormatTest, SmiSampleFilesRoundTrip) {
  for (const char* name : {"s01-cp949.smi", "s01-utf16.smi", "s01-utf8.smi", "s02-cp949.smi"}) {
    std::string bytes = captiontest::Sample(std::string("srt-tools/") + name);
    // The skip leaves the whole test, so once one sample is missing the later ones in the list are
    // not tried.
    if (bytes.empty()) GTEST_SKIP() << "samples not found at " << ZARVO_SAMPLES_DIR;
    auto text = ConveCharset::GetUTF8buffer(bytes);
    ASSERT_TRUE(text) << name;
    started_ = {};
    int64_t count = Run(SmiParser::ReadBatches, *text);
    // With a count of 0 the rest of the round trip would pass without having saved anything.
    ASSERT_GT(count, 0) << name;
    ASSERT_EQ(started_.captions.size(), static_cast<size_t>(count)) << name;

    // Each value carries its index, so one written into the wrong block shows up, and ends in a
    // line break and more text, so the writing of br is covered too.
    std::vector<std::string> values;
    for (int64_t i = 0; i < count; ++i)
      values.push_back("\xEA\xB2\x80\xEC\x82\xAC " + std::to_string(i) + kSign + "ok");
    // The raw bytes are uploaded, not the decoded text, so the saver has to find out the encoding
    // by itself and write the copy in it.
    PutUpload(name, bytes);
    ASSERT_EQ(SmiParser::SaveData(Payload(values), name, "copy.smi").at("result"), "OK") << name;
    std::string copy = ReadWork("copy.smi");
    EXPECT_EQ(ConveCharset::DetectEncoding(copy), ConveCharset::DetectEncoding(bytes)) << name;

    auto copyText = ConveCharset::GetUTF8buffer(copy);
    ASSERT_TRUE(copyText) << name;
    started_ = {};
    EXPECT_EQ(Run(SmiParser::ReadBatches, *copyText), count) << name;
    EXPECT_EQ(started_.captions, values) << name;

    // Both texts are parsed once more to compare what the captions do not show: the sync and
    // paragraph tags and the blocks that were passed over.
    auto before = SmiParser::NewSMIParser(*text);
    auto after = SmiParser::NewSMIParser(*copyText);
    ASSERT_TRUE(before && after) << name;
    ASSERT_EQ(before->subs.size(), after->subs.size()) << name;
    for (size_t i = 0; i < before->subs.size(); ++i) {
      EXPECT_EQ(before->subs[i].Sync, after->subs[i].Sync) << name << " block " << i;
      EXPECT_EQ(before->subs[i].PTag, after->subs[i].PTag) << name << " block " << i;
      // Counted blocks took new values, which were checked above through started_. The others must
      // still hold their old text.
      if (before->subs[i].passedOver) {
        EXPECT_EQ(before->subs[i].Text, after->subs[i].Text) << name << " block " << i;
      }
    }
  }
}

}  // namespace
