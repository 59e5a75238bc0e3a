/*
 * Checks the schema-driven XML record: reading a document into it, feeding a reader piece by
 * piece, writing it out again, and the line helpers beside it. The read and write tests share one
 * small schema, which decides which elements and attributes are kept, which repeat as lists and in
 * what order they are written. Several tests run a full circle, comparing a piecewise read with a
 * whole one through the written form, or a written record with the values put into it.
 */
#include "formats/xml_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xmlRecord::Element;
using xmlRecord::Slot;

// A small record: a held-once head, a list of items, a held-once tail with an
// attribute and no children, and two different kinds of "note".
const xmlRecord::Schema& TestSchema() {
  // A name ending in [] may repeat and is read into a list; the others are held once. "note#head"
  // gives the note inside head its own row with a lang attribute, while the note inside item has
  // no row and carries text alone, as do title and name. The schema is static, so the returned
  // reference stays valid for records that outlive the call.
  static const xmlRecord::Schema schema("doc", {
                                                   {"doc", {"version"}, {"head", "item[]", "tail"}},
                                                   {"head", {}, {"title", "note#head"}},
                                                   {"note#head", {"lang"}, {}},
                                                   {"item", {"id", "kind"}, {"name", "note[]"}},
                                                   {"tail", {"x"}, {}},
                                               });
  return schema;
}

// Gives one "id:name" string per item. A missing name shows as "-", which keeps it apart from a
// name that is there but empty.
std::vector<std::string> ItemNames(const Element& doc) {
  std::vector<std::string> out;
  for (const Element& item : doc.list("item")) {
    const Element* name = item.child("name");
    out.push_back(std::string(item.attr("id")) + ":" + std::string(name ? name->text() : "-"));
  }
  return out;
}

TEST(XmlRecordRead, FollowsTheSchema) {
  // An element the schema does not list at its place is skipped with all it holds: the item inside
  // uuid never reaches the list, and the name inside deep does not replace A. Text on both sides
  // of a skipped element is joined, so "a<b>zz</b>&amp;" gives "a&".
  const struct {
    const char* name;
    std::string xml;
    std::string version;
    std::string title;
    std::vector<std::string> items;
  } cases[] = {
      {"declaration, doctype, comments, PIs, BOM and stray text before the root",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE doc>junk\xEF\xBB\xBF"
       "<!-- c --><?pi x?>\n<doc version=\"4\"><head><title>T</title></head></doc>",
       "4",
       "T",
       {}},
      {"unknown elements and attributes skipped with all their content",
       "<doc version=\"1\" other=\"o\"><uuid><item id=\"no\"/></uuid>"
       "<item id=\"a\" color=\"red\"><name>A</name><deep><name>X</name></deep></item></doc>",
       "1",
       "",
       {"a:A"}},
      {"text concatenated around skipped elements, references decoded",
       "<doc><head><title>a<b>zz</b>&amp;<![CDATA[<c>]]>&#xAC00;&lt;</title></head></doc>",
       "",
       "a&<c>\xEA\xB0\x80<",
       {}},
      {"line ends normalised in text",
       "<doc><head><title>1\r\n2\r3</title></head></doc>",
       "",
       "1\n2\n3",
       {}},
      {"a repeated held-once element is read into the same record",
       "<doc version=\"1\"><head><title>first</title></head><item id=\"a\"/>"
       "<head><title>second</title></head><item id=\"b\"><name>B</name></item></doc>",
       "1",
       "second",
       {"a:-", "b:B"}},
      {"a repeated element overwrites its text even with nothing",
       "<doc><head><title>first</title><title/></head></doc>",
       "",
       "",
       {}},
      {"an entity-free internal subset is allowed",
       "<!DOCTYPE doc [<!ELEMENT doc ANY> <!-- ]> --> ]><doc version=\"v\"/>",
       "v",
       "",
       {}},
  };
  for (const auto& c : cases) {
    Result<xmlRecord::Document> doc = xmlRecord::Read(TestSchema(), c.xml);
    ASSERT_TRUE(doc.ok()) << c.name << ": " << doc.error();
    EXPECT_EQ(doc->attr("version"), c.version) << c.name;
    const Element* head = doc->child("head");
    // A document without a head has no title to ask for, so both steps allow for null. An absent
    // title and an empty one then compare alike, as "".
    const Element* title = head ? head->child("title") : nullptr;
    EXPECT_EQ(title ? title->text() : "", c.title) << c.name;
    EXPECT_EQ(ItemNames(*doc), c.items) << c.name;
  }
}

// When a held-once element comes again, its text is replaced but attributes it lacks keep their
// earlier value: the second tail brings t2 and leaves x at 1. List elements are each kept, even
// with another element between them.
TEST(XmlRecordRead, RepeatedElementKeepsAttributesItDoesNotCarry) {
  Result<xmlRecord::Document> doc =
      xmlRecord::Read(TestSchema(),
                      "<doc><tail x=\"1\">t1</tail><tail>t2</tail><item id=\"i\" kind=\"k\">"
                      "<note>n1</note><name>A</name><note>n2</note></item></doc>");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(doc->child("tail")->attr("x"), "1");
  EXPECT_EQ(doc->child("tail")->text(), "t2");
  const Slot& notes = doc->list("item")[0].list("note");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(std::string(notes[0].text()) + std::string(notes[1].text()), "n1n2");
}

TEST(XmlRecordRead, RefusesWithoutExpandingAnything) {
  // The entity chain is used inside title, an element the schema keeps, so an expansion would end
  // up in the record. Each of the nine levels repeats the one before ten times, which makes 10^9
  // copies of "ha" for l9.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE doc [<!ENTITY l0 \"ha\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><doc><head><title>&l9;</title></head></doc>";
  const struct {
    const char* name;
    std::string xml;
    const char* why;
  } cases[] = {
      {"entity bomb", laughs, "entity declared"},
      {"external entity",
       "<!DOCTYPE doc [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><doc><head><title>&e;</title>"
       "</head></doc>",
       "entity declared"},
      {"parameter entity", "<!DOCTYPE doc [<!ENTITY % p \"x\">]><doc/>", "entity declared"},
      {"entity from an external subset", "<!DOCTYPE doc SYSTEM \"doc.dtd\"><doc>&e;</doc>",
       "entity used"},
      {"undeclared entity", "<doc>&nbsp;</doc>", "not well-formed"},
      {"encoding EUC-KR", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?><doc/>", "encoding"},
      {"encoding UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc/>", "encoding"},
      {"encoding latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><doc/>", "encoding"},
      {"wrong root", "<xmeml version=\"4\"><doc/></xmeml>", "root element is not doc"},
      {"empty root of another name", "<a/>", "root element is not doc"},
      {"a second root", "<doc/><doc/>", "markup after the root"},
      {"an element after the root", "<doc></doc>\n<x>", "markup after the root"},
      {"text after the root", "<doc/> x", "markup after the root"},
      {"not well-formed", "<doc><head></doc></head>", "not well-formed"},
      {"truncated", "<doc version=\"1\"><head><title>T</title>", "not well-formed"},
      {"no root at all", "<?xml version=\"1.0\"?><!-- nothing -->", "not well-formed"},
      {"empty", "", "not well-formed"},
      {"bad UTF-8", "<doc><head><title>\xFF</title></head></doc>", "not well-formed"},
  };
  for (const auto& c : cases) {
    Result<xmlRecord::Document> doc = xmlRecord::Read(TestSchema(), c.xml);
    ASSERT_FALSE(doc.ok()) << c.name;
    // Looks for part of the message, so the wording around the reason may change without breaking
    // the table.
    EXPECT_NE(doc.error().find(c.why), std::string::npos) << c.name << ": " << doc.error();
  }
}

TEST(XmlRecordRead, AcceptsCommentsAndWhiteSpaceAfterTheRoot) {
  // The last tail is U+21B5. It is allowed after the root here, whereas the XML walk refuses the
  // same text as not well-formed; "x" after the root is refused by both.
  for (const char* tail : {"", "\n", " <!-- c --> <?pi x?>\r\n", "\xE2\x86\xB5"}) {
    std::string xml = std::string("<doc><head><title>T</title></head></doc>") + tail;
    Result<xmlRecord::Document> doc = xmlRecord::Read(TestSchema(), xml);
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->child("head")->child("title")->text(), "T");
  }
}

// Large documents reach the reader in chunks that end anywhere: inside the
// prolog, a tag, a character, a reference, or what follows the root.
TEST(XmlRecordRead, FedInPiecesReadsAsTheWholeDocument) {
  // The first document reads in full and has something to cut in each part. The others end or go
  // wrong in different places: an unterminated comment, a character cut after two of its three
  // bytes, a second root, a declared entity and a wrong root.
  const std::string docs[] = {
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE doc [<!-- ]> -->]>x"
      "<!-- c --><doc version=\"4\"><head><title>a&amp;b&#xAC00;\xEA\xB0\x80</title>"
      "<note lang=\"ko\">n</note></head><item id=\"1\"><name>A</name><note>x</note></item>"
      "<uuid><item id=\"no\"/></uuid><head><title>again</title></head></doc>\n<!-- end -->"
      "\xE2\x86\xB5<?pi x?>",
      "<doc><item id=\"1\"/></doc><!-- unterminated",
      "<doc><item id=\"1\"/></doc>\xE2\x86",
      "<doc/><doc/>",
      "<!DOCTYPE doc [<!ENTITY e \"x\">]><doc>&e;</doc>",
      "<other/>",
  };
  for (const std::string& xml : docs) {
    Result<xmlRecord::Document> whole = xmlRecord::Read(TestSchema(), xml);
    // Pieces of one byte split every tag, reference and multi-byte character; 2 and 7 move the
    // cuts to other places.
    for (size_t piece : {size_t{1}, size_t{2}, size_t{7}}) {
      xmlRecord::Reader reader(TestSchema());
      for (size_t at = 0; at < xml.size(); at += piece) {
        // Feed returns false once the document is refused. Stopping there is enough, as Finish
        // still reports the error.
        if (!reader.Feed(std::string_view(xml).substr(at, piece))) break;
      }
      Result<xmlRecord::Document> fed = reader.Finish();
      // Only the outcome has to agree, not the message.
      ASSERT_EQ(fed.ok(), whole.ok())
          << xml << " in pieces of " << piece << ": " << fed.error() << " / " << whole.error();
      if (whole.ok()) {
        // Records are compared through their written form, which covers every text and attribute
        // the schema holds.
        EXPECT_EQ(xmlRecord::Write(*fed), xmlRecord::Write(*whole)) << xml;
      }
    }
  }
}

TEST(XmlRecordRead, LargeDocumentKeepsEveryText) {
  // Tens of megabytes of record, so that it runs on past the first blocks of
  // memory into the larger ones a large document gets; every name is a text
  // put together around a skipped element, which grows where it stands or
  // moves.
  std::string xml = "<doc>";
  std::vector<std::string> expected;
  // Fixes the size of each name: item 99999 has 150 + 5 + 5 = 160 bytes. Over all items the names
  // alone come to just under 16 million bytes.
  const std::string filler(150, 'n');
  for (int i = 0; i < 100000; ++i) {
    const std::string id = std::to_string(i);
    xml += "<item id=\"" + id + "\"><name>" + filler + id + "<b/>" + id + "</name></item>";
    // The skipped b element stands between the two numbers, so the name has to come out as filler,
    // number, number with nothing in between.
    expected.push_back(id + ":" + filler + id + id);
  }
  xml += "</doc>";
  Result<xmlRecord::Document> doc = xmlRecord::Read(TestSchema(), xml);
  ASSERT_TRUE(doc) << doc.error();
  // 24 << 20 is 25,165,824 bytes. If the record ever becomes smaller than that, the item count has
  // to grow for the test to reach the large blocks.
  EXPECT_GT(doc->ArenaBytes(), size_t{24} << 20);
  EXPECT_EQ(ItemNames(doc->root()), expected);
}

TEST(XmlRecordRead, AcceptsUTF8InAnyLetterCase) {
  for (const char* enc : {"UTF-8", "utf-8", "Utf-8"}) {
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"") + enc + "\"?><doc/>";
    EXPECT_TRUE(xmlRecord::Read(TestSchema(), xml).ok()) << enc;
  }
}

// The input leaves things out on purpose. Held-once elements and attributes that were not read are
// written empty, as the whole head is, while a list with no entries writes nothing. The order is
// the schema's: the first item gives kind before id but is written id first. The unknown element
// is gone.
TEST(XmlRecordWrite, WritesEveryHeldOnceElementAndAttributeInSchemaOrder) {
  Result<xmlRecord::Document> doc =
      xmlRecord::Read(TestSchema(),
                      "<doc><item kind=\"k\" id=\"1\"><name>A</name></item><item id=\"2\">"
                      "<note>n</note></item><unknown/></doc>");
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(xmlRecord::Write(*doc),
            "<doc version=\"\">\n"
            "  <head>\n"
            "    <title></title>\n"
            "    <note lang=\"\"></note>\n"
            "  </head>\n"
            "  <item id=\"1\" kind=\"k\">\n"
            "    <name>A</name>\n"
            "  </item>\n"
            "  <item id=\"2\" kind=\"\">\n"
            "    <name></name>\n"
            "    <note>n</note>\n"
            "  </item>\n"
            "  <tail x=\"\"></tail>\n"
            "</doc>");
  // The room set aside for a copy is what its lines hold, indentation and
  // line feeds aside: absent elements (the whole head, the second name)
  // included.
  const std::string written = xmlRecord::Write(*doc);
  size_t bare = 0;
  // Adds up each line without its indentation and line feed: "    <name>A</name>" counts 14. The
  // last line has no line feed, so the step is capped at what is left.
  for (std::string_view rest = written; !rest.empty();) {
    std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    bare += line.size() - line.find_first_not_of(' ');
  }
  // The estimate must be exact, not just large enough.
  EXPECT_EQ(xmlRecord::EstimateJoinedSize(doc->root()), bare);
}

TEST(XmlRecordWrite, EscapesTextsAndAttributes) {
  // Tabs and line ends become references because an XML parser turns them into spaces when they
  // stand bare in an attribute. Each byte that is not valid UTF-8 gives one U+FFFD: C3 before "("
  // gives one and the "(" stays, and the surrogate ED A0 80 gives three. The control-character
  // input has a length, 5, because it contains a zero byte.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"markup and quotes", "Tom & Jerry's <\"x\">", "Tom &amp; Jerry&#39;s &lt;&#34;x&#34;&gt;"},
      {"tab and line ends", "a\tb\nc\rd", "a&#x9;b&#xA;c&#xD;d"},
      {"Hangul and signs stay", "\xEC\x95\x88\xEB\x85\x95\xE2\x86\xB5",
       "\xEC\x95\x88\xEB\x85\x95\xE2\x86\xB5"},
      {"control characters",
       std::string("a\x01"
                   "b\x00"
                   "c",
                   5),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c"},
      {"invalid UTF-8", "a\xC3(\xED\xA0\x80", "a\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"non-characters U+FFFE", "\xEF\xBF\xBE", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out;
    xmlRecord::AppendEscaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.name;
  }
}

TEST(XmlRecordWrite, RoundTripsTextsAndAttributes) {
  // The "&amp;" here is plain text and must come back as those five characters, so its ampersand
  // has to be escaped once more on writing.
  const std::string tricky = "Tom & Jerry's <b> \"q\"\ttab\nline &amp; \xE2\x86\xB5 \xEA\xB0\x80";
  // Built through SetAttr and AddChild, without reading anything, so writing is tested on a record
  // that never was a document.
  xmlRecord::Document doc(TestSchema());
  doc.SetAttr(doc.root(), "version", tricky);
  doc.SetAttr(*doc.AddChild(doc.root(), "item"), "id", tricky);
  Result<xmlRecord::Document> back = xmlRecord::Read(TestSchema(), xmlRecord::Write(doc));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->attr("version"), tricky);
  // Guards the index into the list on the next line.
  ASSERT_EQ(back->list("item").size(), 1u);
  EXPECT_EQ(back->list("item")[0].attr("id"), tricky);
}

TEST(XmlRecordLines, CutsAtLineFeedsWithoutALengthLimit) {
  // Copies each line into a string, so the result does not depend on how long the views passed to
  // the callback stay valid.
  auto lines = [](std::string_view text) {
    std::vector<std::string> out;
    xmlRecord::ForEachLine(text, [&](std::string_view l) { out.emplace_back(l); });
    return out;
  };
  using V = std::vector<std::string>;
  // A CR at the end of a line is dropped even when no line feed follows, as after c. A final line
  // feed starts no further line, but an empty line in the middle is reported.
  EXPECT_EQ(lines("a\r\nb\nc\r"), (V{"a", "b", "c"}));
  EXPECT_EQ(lines("a\n\nb\n"), (V{"a", "", "b"}));
  // 70,000 bytes is more than the SubRip reader accepts in one line; this helper passes it on
  // whole.
  EXPECT_EQ(lines("a\n" + std::string(70000, 'x') + "\nb"), (V{"a", std::string(70000, 'x'), "b"}));
}

TEST(XmlRecordLines, TrimsUnicodeWhiteSpaceButNotTheByteOrderMark) {
  // Takes off no-break, ideographic and hair spaces as well as CR and vertical tab from both ends;
  // the space between a and b stays.
  EXPECT_EQ(xmlRecord::TrimWhiteSpace(" \t\xC2\xA0\xE3\x80\x80"
                                      "a b\xE2\x80\x8A\r\x0B"),
            "a b");
  // U+FEFF counts as text here, so a mark at the start also shields anything behind it from
  // trimming.
  EXPECT_EQ(xmlRecord::TrimWhiteSpace("\xEF\xBB\xBF<a> "), "\xEF\xBB\xBF<a>");
  // A text of nothing but white space, the line separator U+2028 included, trims to an empty one.
  EXPECT_EQ(xmlRecord::TrimWhiteSpace(" \xE2\x80\xA8 "), "");
}

TEST(XmlRecordLines, JoinedLineKeepsTrailingWhiteSpaceAsReferences) {
  std::string out;
  // The indentation in front is dropped and the inner space stays bare. The trailing space and
  // ideographic space are written as &#x20; and &#x3000;, so they remain part of the value once
  // lines are joined.
  xmlRecord::AppendJoinedLine(out, "    <value>a b \xE3\x80\x80");
  EXPECT_EQ(out, "<value>a b&#x20;&#x3000;");
}

}  // namespace
