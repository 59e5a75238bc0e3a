/*
 * Checks the XML walk by writing its events down as one string and comparing that with the
 * expected string. Walk drives a Recorder, which logs each start tag, end tag and piece of text
 * along with the source bytes it came from, so one comparison covers order, decoded data and
 * places. Walked joins the two and turns a refusal into a string as well, which lets the tables
 * treat both outcomes alike.
 */
#include "formats/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xmlReader::Range;

// Writes the walk down as text: "<name>" at a start (with the start tag as
// the text holds it), "</>" at an end (with the end tag), and each piece of
// character data as "[data|source]".
class Recorder : public xmlReader::Handler {
 public:
  // Keeps only a view, so the text must outlive the recorder. The ranges are offsets into this
  // same text.
  explicit Recorder(std::string_view text) : text_(text) {}
  // atts holds names and values in turn and ends with a null pointer, so steps of two log the
  // names alone. The values can still be seen in the tag's source.
  void Start(std::string_view name, const char* const* atts, Range tag) override {
    log += "<" + std::string(name);
    for (size_t k = 0; atts[k] != nullptr; k += 2) log += " " + std::string(atts[k]);
    log += "=" + Slice(tag);
  }
  // An empty element gets both calls with the same range: "<y/>" is logged as "<y=<y/>" and then
  // "</>=<y/>".
  void End(Range tag) override { log += "</>=" + Slice(tag); }
  // data is decoded and source is raw, so "&amp;" is logged as "[&|&amp;]" and a CR LF as a line
  // feed beside its two bytes.
  void Text(std::string_view data, Range source) override {
    log += "[" + std::string(data) + "|" + Slice(source) + "]";
  }
  std::string log;

 private:
  std::string Slice(Range r) { return std::string(text_.substr(r.begin, r.end - r.begin)); }
  std::string_view text_;
};

std::string Walked(const std::string& xml) {
  Recorder r(xml);
  Result<void> read = xmlReader::Walk(xml, "doc", r);
  // Events logged before a refusal are dropped; only the reason is returned.
  return read ? r.log : "refused: " + read.error();
}

TEST(XmlReader, TellsWhereEverythingLies) {
  // Adjacent pieces have touching ranges, as in "a&amp;b", while a comment leaves a gap between
  // them. A CDATA section's range takes in its markers, so replacing the range replaces the whole
  // section.
  const struct {
    const char* name;
    std::string xml;
    std::string walk;
  } cases[] = {
      {"tags and text", "<doc a=\"1\"><x>t</x><y/></doc>",
       "<doc a=<doc a=\"1\"><x=<x>[t|t]</>=</x><y=<y/></>=<y/></>=</doc>"},
      {"references come as pieces that touch", "<doc>a&amp;b&#xAC00;</doc>",
       "<doc=<doc>[a|a][&|&amp;][b|b][\xEA\xB0\x80|&#xAC00;]</>=</doc>"},
      {"line ends normalised, their bytes kept", "<doc>1\r\n2\r3</doc>",
       "<doc=<doc>[1|1][\n|\r\n][2|2][\n|\r][3|3]</>=</doc>"},
      {"a CDATA section is one piece with its markers", "<doc>a<![CDATA[<b>&amp;]]>c</doc>",
       "<doc=<doc>[a|a][<b>&amp;|<![CDATA[<b>&amp;]]>][c|c]</>=</doc>"},
      {"comments and processing instructions part the pieces", "<doc>a<!-- c -->b<?pi x?>c</doc>",
       "<doc=<doc>[a|a][b|b][c|c]</>=</doc>"},
      {"what stands before the root is passed over; places are in the whole text",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE doc>junk\xEF\xBB\xBF"
       "<!-- c --><?pi x?>\n<doc>t</doc>",
       "<doc=<doc>[t|t]</>=</doc>"},
      {"an entity-free internal subset",
       "<!DOCTYPE doc [<!ELEMENT doc ANY> <!-- ]> --> ]><doc>t</doc>", "<doc=<doc>[t|t]</>=</doc>"},
      {"white space, comments and processing instructions after the root",
       "<doc/> <!-- c --> <?pi x?>\r\n", "<doc=<doc/></>=<doc/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Walked(c.xml), c.walk) << c.name;
}

TEST(XmlReader, RefusesWithoutExpandingAnything) {
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE doc [<!ENTITY l0 \"ha\">";
  // Nine levels of ten references each: expanding l9 would give 10^9 copies of "ha". The refusal
  // has to come from the declaration, before any reference is followed.
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><doc>&l9;</doc>";
  const struct {
    const char* name;
    std::string xml;
    const char* why;
  } cases[] = {
      {"entity bomb", laughs, "entity declared"},
      {"external entity",
       "<!DOCTYPE doc [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><doc>&e;</doc>",
       "entity declared"},
      {"parameter entity", "<!DOCTYPE doc [<!ENTITY % p \"x\">]><doc/>", "entity declared"},
      {"entity from an external subset", "<!DOCTYPE doc SYSTEM \"doc.dtd\"><doc>&e;</doc>",
       "entity used"},
      {"undeclared entity", "<doc>&nbsp;</doc>", "not well-formed"},
      {"encoding EUC-KR", "<?xml version=\"1.0\" encoding=\"EUC-KR\"?><doc/>", "encoding"},
      {"encoding UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><doc/>", "encoding"},
      {"wrong root", "<xmeml version=\"4\"><doc/></xmeml>", "root element is not doc"},
      {"empty root of another name", "<a/>", "root element is not doc"},
      {"a second root", "<doc/><doc/>", "not well-formed"},
      {"text after the root", "<doc/> x", "not well-formed"},
      {"a line-break sign after the root", "<doc/>\xE2\x86\xB5", "not well-formed"},
      {"not well-formed", "<doc><a></doc></a>", "not well-formed"},
      {"truncated", "<doc><a>T</a>", "not well-formed"},
      {"no root at all", "<?xml version=\"1.0\"?><!-- nothing -->", "not well-formed"},
      {"empty", "", "not well-formed"},
      {"bad UTF-8", "<doc>\xFF</doc>", "not well-formed"},
  };
  for (const auto& c : cases) {
    const std::string walk = Walked(c.xml);
    // rfind from position 0 matches only at the start, so this asks for the prefix; the reason is
    // then looked for anywhere in the message.
    EXPECT_EQ(walk.rfind("refused: ", 0), 0u) << c.name << ": " << walk;
    EXPECT_NE(walk.find(c.why), std::string::npos) << c.name << ": " << walk;
  }
}

TEST(XmlReader, AcceptsUTF8InAnyLetterCase) {
  for (const char* enc : {"UTF-8", "utf-8", "Utf-8"}) {
    EXPECT_EQ(Walked(std::string("<?xml version=\"1.0\" encoding=\"") + enc + "\"?><doc/>"),
              "<doc=<doc/></>=<doc/>");
  }
}

}  // namespace
