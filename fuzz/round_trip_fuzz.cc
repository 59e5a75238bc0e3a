// Read → save → read over any bytes, in all four formats. The first byte picks
// the format and which captions take an edited value; the rest is the file.
// Properties: a file the reader refuses is refused by the writer too; the copy
// reads back to the same number of captions and to exactly the saved values
// (edited ones, and unchanged ones that keep their original markup). For the
// text formats, the copy is the upload outside the edited captions: the text
// between the captions' places stands in it in order, and an unchanged save
// is the upload itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/finalcut.h"
#include "formats/premiere.h"
#include "formats/smi.h"
#include "formats/srt.h"
#include "formats/xml_save.h"
#include "fuzz_support.h"

namespace {

// Edited values: markup look-alikes, references, line breaks, emoji, white
// space at the ends, characters CP949 has and has not, and blank ones (a
// caption the user emptied), which the copy holds empty and no reader counts.
const char* const kEdits[] = {
    "\xEC\x88\x98\xEC\xA0\x95 <b>&nbsp; & \"'",
    "\xE2\x86\xB5\xEC\xA4\x84\xE2\x86\xB5",
    "\xF0\x9F\x98\x80 a",
    "x<y>z &amp; &#60; </> <!-- c --> <br>",
    "  \xEC\x95\x9E\xEB\x92\xA4 \xEA\xB3\xB5\xEB\xB0\xB1  ",
    "\xEC\xB9\x98\xED\x82\xA8",
    ("a\xE2\x86\xB5\xE2\x86\xB5"
     "b"),
    "<SYNC Start=1><P Class=X>&nbsp</BODY>",
    "",
    " \t",
};

using Captions = std::vector<std::string>;

struct Format {
  // The counted captions of a decoded text; false when it is refused.
  bool (*read)(const std::string& text, Captions& out);
  // The copy of the stored bytes with the values; false when refused.
  bool (*copy)(std::string_view stored, const Captions& values, std::string& out);
  // The text between the places of the captions, all blocks or cues counted
  // or not; nullptr where another harness checks the copy's surroundings.
  bool (*between)(const std::string& text, Captions& out);
};

// The pieces of `text` outside the captions' places, in order.
template <typename Doc>
void Gaps(const std::string& text, const Doc& doc, Captions& out) {
  size_t at = 0;
  for (const auto& caption : doc.subs) {
    out.push_back(text.substr(at, caption.textBegin - at));
    at = caption.textEnd;
  }
  out.push_back(text.substr(at));
}

bool ReadSrt(const std::string& text, Captions& out) {
  auto doc = SrtParser::NewSRTParser(text);
  if (!doc) return false;
  for (const auto& cue : doc->subs) {
    if (!formats::IsBlankCaption(cue.Text)) out.push_back(cue.Text);
  }
  return true;
}

bool BetweenSrt(const std::string& text, Captions& out) {
  auto doc = SrtParser::NewSRTParser(text);
  if (!doc) return false;
  Gaps(text, *doc, out);
  return true;
}

bool CopySrt(std::string_view stored, const Captions& values, std::string& out) {
  auto copy = SrtParser::CorrectedCopy(std::string(stored), values);
  if (!copy) return false;
  out = std::move(*copy);
  return true;
}

bool ReadSmi(const std::string& text, Captions& out) {
  auto doc = SmiParser::NewSMIParser(text);
  if (!doc) return false;
  for (const auto& block : doc->subs) {
    if (!block.passedOver) out.push_back(block.Text);
  }
  return true;
}

bool BetweenSmi(const std::string& text, Captions& out) {
  auto doc = SmiParser::NewSMIParser(text);
  if (!doc) return false;
  Gaps(text, *doc, out);
  return true;
}

// Set when the SAMI writer refused a save because its copy would not read
// back: a clear outcome, not a finding.
bool refusedToLose = false;

bool CopySmi(std::string_view stored, const Captions& values, std::string& out) {
  auto copy = SmiParser::CorrectedCopy(std::string(stored), values);
  refusedToLose = !copy && copy.error() == "copy would not read back";
  if (!copy) return false;
  out = std::move(*copy);
  return true;
}

template <const formats::XmlDialect* Dialect>
bool ReadXml(const std::string& text, Captions& out) {
  auto found = formats::CollectXmlCaptions(Dialect->find, text);
  if (!found) return false;
  for (const auto& c : *found) out.push_back(c.text);
  return true;
}

template <const formats::XmlDialect* Dialect>
bool CopyXml(std::string_view stored, const Captions& values, std::string& out) {
  auto copy = formats::MakeXmlCopy(*Dialect, std::string(stored), values);
  if (!copy) return false;
  out = std::move(*copy);
  return true;
}

const Format kFormats[] = {
    {ReadSrt, CopySrt, BetweenSrt},
    {ReadSmi, CopySmi, BetweenSmi},
    {ReadXml<&premiereParser::kDialect>, CopyXml<&premiereParser::kDialect>, nullptr},
    {ReadXml<&finalcutParser::kDialect>, CopyXml<&finalcutParser::kDialect>, nullptr},
};

// Captions one a line, control characters as \xNN.
std::string Show(const Captions& v) {
  std::string s;
  for (const auto& c : v) {
    s += "[";
    for (unsigned char ch : c) {
      if (ch < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", ch);
        s += buf;
      } else {
        s += static_cast<char>(ch);
      }
    }
    s += "]\n";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const Format& format = kFormats[pick & 3];
  const std::string_view stored(reinterpret_cast<const char*>(data + 1), size - 1);

  auto text = ConveCharset::GetUTF8buffer(stored);
  Captions captions;
  bool readable = text && format.read(*text, captions);
  Captions values;
  for (size_t i = 0; i < captions.size(); ++i) {
    // Bits 2..7 of the first byte: which captions keep their text.
    bool edit = (pick >> (2 + i % 6)) & 1;
    values.push_back(edit ? kEdits[(i + pick) % std::size(kEdits)] : captions[i]);
  }
  std::string copy;
  refusedToLose = false;
  bool saved = format.copy(stored, values, copy);
  if (!readable) {
    if (saved) fuzzsupport::Fail("a file the reader refuses was saved", stored);
    return 0;
  }
  if (!saved && refusedToLose) return 0;
  if (!saved) fuzzsupport::Fail("a file the reader reads was refused on save", stored);

  auto back = ConveCharset::GetUTF8buffer(copy);
  Captions again;
  if (!back || !format.read(*back, again)) fuzzsupport::Fail("the copy does not read", copy);
  Captions counted;
  for (const auto& v : values) {
    if (!formats::IsBlankCaption(v)) counted.push_back(v);
  }
  if (again != counted) {
    fuzzsupport::Fail("the copy does not read back to the saved values",
                      "saved:\n" + Show(values) + "read back:\n" + Show(again) + "copy:\n" + copy);
  }
  if (format.between == nullptr) return 0;
  if (values == captions && copy != stored) fuzzsupport::Fail("an unchanged save is no copy", copy);
  // A copy that had to leave the upload's encoding carries a mark in front.
  std::string_view backText = *back;
  if (ConveCharset::DetectEncoding(copy) != ConveCharset::DetectEncoding(stored) &&
      backText.substr(0, 3) == "\xEF\xBB\xBF" &&
      std::string_view(*text).substr(0, 3) != "\xEF\xBB\xBF") {
    backText.remove_prefix(3);
  }
  // The text between the upload's captions stands in the copy as it was, in
  // order, with only new texts between (the copy may be cut into blocks
  // otherwise where markup spans a caption's bounds; its text may not change).
  Captions gaps;
  if (!format.between(*text, gaps)) fuzzsupport::Fail("the upload no longer reads", *text);
  size_t at = 0;
  for (size_t k = 0; k < gaps.size(); ++k) {
    const bool first = k == 0, last = k + 1 == gaps.size();
    size_t found = first  ? (backText.substr(0, gaps[k].size()) == gaps[k] ? 0 : std::string::npos)
                   : last ? (backText.size() >= at + gaps[k].size() &&
                                     backText.substr(backText.size() - gaps[k].size()) == gaps[k]
                                 ? backText.size() - gaps[k].size()
                                 : std::string::npos)
                          : backText.find(gaps[k], at);
    if (found == std::string::npos || found < at) {
      fuzzsupport::Fail("the copy changed text outside the captions",
                        "gaps:\n" + Show(gaps) + "copy:\n" + std::string(backText));
    }
    at = found + gaps[k].size();
  }
  return 0;
}
