// Read → save edited → read for both XML dialects over any bytes. The last
// byte picks which captions take an edited value; the rest is the file, read
// as Final Cut when its root is `fcpxml`, else as Premiere (real files of
// either kind seed it as they are).
// Properties: a file the reader refuses is refused by the writer too; an
// unchanged save gives back the upload itself; the copy reads back to the
// same number of captions and to exactly the saved values; outside the texts
// of the captions, the copy's decoded text is the upload's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/finalcut.h"
#include "formats/premiere.h"
#include "formats/xml_save.h"
#include "xml_fuzz_support.h"

namespace {

// Markup characters, references, line breaks, emoji and characters EUC-KR
// lacks, white space at the ends, and blank ones (a caption the user
// emptied), which the copy holds empty and no reader counts.
const char* const kEdits[] = {
    "\xEC\x88\x98\xEC\xA0\x95 <b>&nbsp; & \"'",
    "\xE2\x86\xB5\xEC\xA4\x84\xE2\x86\xB5",
    "\xF0\x9F\x98\x80 a \xE2\x82\xAC",
    "x<y>z &amp; &#60; ]]> <!-- c --> &#13;",
    "  \xEC\x95\x9E\xEB\x92\xA4 \xEA\xB3\xB5\xEB\xB0\xB1 \t",
    "\xEC\xB9\x98\xED\x82\xA8",
    "",
    " \t",
};

using Captions = std::vector<formats::XmlCaption>;

// The decoded text with each caption's places cut out (a run or value that
// a save emptied has no place left, so the cuts leave no mark).
std::string Outside(std::string_view text, const Captions& captions) {
  std::vector<xmlReader::Range> all;
  for (const auto& c : captions) all.insert(all.end(), c.pieces.begin(), c.pieces.end());
  std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.begin < b.begin; });
  std::string out;
  size_t at = 0;
  for (const auto& p : all) {
    out.append(text.substr(at, p.begin - at));
    at = p.end;
  }
  out.append(text.substr(at));
  return out;
}

std::string Show(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& c : v) s += "[" + c + "]\n";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[size - 1];
  const std::string stored(reinterpret_cast<const char*>(data), size - 1);
  auto text = ConveCharset::GetUTF8buffer(stored);

  const formats::XmlDialect* dialect = &premiereParser::kDialect;
  auto found = text ? formats::CollectXmlCaptions(finalcutParser::FindCaptions, *text)
                    : Result<Captions>(Fail("empty"));
  if (found) {
    dialect = &finalcutParser::kDialect;
  } else if (text) {
    found = formats::CollectXmlCaptions(premiereParser::FindCaptions, *text);
  }
  std::vector<std::string> captions, values;
  if (found) {
    fuzzsupport::CheckPlaces(*found, *text);
    for (size_t i = 0; i < found->size(); ++i) {
      captions.push_back((*found)[i].text);
      bool edit = (pick >> (i % 8)) & 1;
      values.push_back(edit ? kEdits[(i + pick) % std::size(kEdits)] : captions.back());
    }
  }
  auto copy = formats::MakeXmlCopy(*dialect, stored, values);
  if (!found) {
    if (copy) fuzzsupport::Fail("a file the reader refuses was saved", stored);
    return 0;
  }
  if (!copy) fuzzsupport::Fail("a file the reader reads was refused on save", stored);
  if (values == captions && *copy != stored) fuzzsupport::Fail("an unchanged save is no copy");

  auto back = ConveCharset::GetUTF8buffer(*copy);
  auto again =
      back ? formats::CollectXmlCaptions(dialect->find, *back) : Result<Captions>(Fail("empty"));
  if (!again) fuzzsupport::Fail("the copy does not read", *copy);
  std::vector<std::string> readBack;
  for (const auto& c : *again) readBack.push_back(c.text);
  std::vector<std::string> counted;
  for (const auto& v : values) {
    if (!formats::IsBlankCaption(v)) counted.push_back(v);
  }
  if (readBack != counted) {
    fuzzsupport::Fail(
        "the copy does not read back to the saved values",
        "saved:\n" + Show(values) + "read back:\n" + Show(readBack) + "copy:\n" + *copy);
  }
  // A copy that had to leave the upload's encoding carries a mark in front.
  std::string_view backText = *back;
  if (ConveCharset::DetectEncoding(*copy) != ConveCharset::DetectEncoding(stored) &&
      backText.substr(0, 3) == "\xEF\xBB\xBF" && text->substr(0, 3) != "\xEF\xBB\xBF") {
    backText.remove_prefix(3);
    for (auto& c : *again) {
      for (auto& p : c.pieces) p.begin -= 3, p.end -= 3;
    }
  }
  if (Outside(*text, *found) != Outside(backText, *again)) {
    fuzzsupport::Fail("the copy changed the document outside the captions", *copy);
  }
  return 0;
}
