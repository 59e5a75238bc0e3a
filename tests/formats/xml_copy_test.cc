// Both XML dialects over every real document in the samples: the captions
// counted are the titles the document holds (as SOURCES.md of xml-real counts
// them), an unchanged save gives back the upload byte for byte, and a save
// with every value changed leaves everything outside the captions' texts as
// it was and reads back to exactly the saved values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "caption_test_util.h"
#include "formats/conv.h"
#include "formats/finalcut.h"
#include "formats/premiere.h"
#include "formats/xml_save.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kSign = "\xE2\x86\xB5";

// Korean, the markup characters, quotes, line breaks, emoji, edge spaces.
const Strings kEdits = {
    "\xEC\x88\x98\xEC\xA0\x95\xED\x96\x88\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4",  // 수정했습니다
    "Tom & Jerry's <b>bold</b> \"quoted\" &amp; ]]> &#13;",
    "\xEC\xB2\xAB \xEC\xA4\x84" + kSign + "\xEB\x91\x98\xEC\xA7\xB8" + kSign,
    "\xF0\x9F\x98\x80 \xE2\x82\xAC a < b > c",
    kSign + "  \xEC\x95\x9E\xEB\x92\xA4 \xEA\xB3\xB5\xEB\xB0\xB1  \t",
};

const formats::XmlDialect& DialectOf(const fs::path& file) {
  return file.extension() == ".fcpxml" ? finalcutParser::kDialect : premiereParser::kDialect;
}

std::string Decoded(const std::string& bytes) {
  auto text = ConveCharset::GetUTF8buffer(bytes);
  return text ? *text : std::string();
}

// The decoded document with the texts of its counted captions taken out:
// what no save may change. (A run or value that a save emptied has no place
// left, so the cuts leave no mark.)
std::string OutsideCaptions(const formats::XmlDialect& dialect, const std::string& bytes) {
  const std::string text = Decoded(bytes);
  auto captions = formats::CollectXmlCaptions(dialect.find, text);
  EXPECT_TRUE(captions.ok()) << captions.error();
  if (!captions) return "<refused>";
  std::vector<xmlReader::Range> pieces;
  for (const auto& c : *captions) pieces.insert(pieces.end(), c.pieces.begin(), c.pieces.end());
  std::sort(pieces.begin(), pieces.end(),
            [](const auto& a, const auto& b) { return a.begin < b.begin; });
  std::string out;
  size_t at = 0;
  for (const auto& p : pieces) {
    out.append(text, at, p.begin - at);
    at = p.end;
  }
  out.append(text, at, std::string::npos);
  return out;
}

Strings CaptionTexts(const formats::XmlDialect& dialect, const std::string& bytes) {
  auto captions = formats::CollectXmlCaptions(dialect.find, Decoded(bytes));
  Strings out;
  if (!captions) return {"<refused: " + captions.error() + ">"};
  for (const auto& c : *captions) out.push_back(c.text);
  return out;
}

// The "titles" column of SOURCES.md, by file name ("None": no document of
// either dialect).
std::map<std::string, std::string> TitlesColumn(const fs::path& sources) {
  std::map<std::string, std::string> out;
  std::ifstream in(sources);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '|')) {
      size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
    }
    // | file | repository | path | licence | root/version | titles | read |
    if (cells.size() >= 8 && (cells[1].ends_with(".fcpxml") || cells[1].ends_with(".xml"))) {
      out[cells[1]] = cells[6];
    }
  }
  return out;
}

// "" when the texts are equal, else where they part and what follows there.
std::string Difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  size_t from = at < 40 ? 0 : at - 40;
  return "at byte " + std::to_string(at) + ": [" + a.substr(from, 80) + "] vs [" +
         b.substr(from, 80) + "]";
}

class XmlCopy : public captiontest::FormatTest {
 protected:
  std::optional<std::string> Save(const fs::path& file, const std::string& bytes,
                                  const Strings& values) {
    return SaveCopy(
        file.extension() == ".fcpxml" ? finalcutParser::SaveData : premiereParser::SaveData, bytes,
        values);
  }
};

TEST_F(XmlCopy, CountsTheTitlesOfEveryRealDocument) {
  const fs::path dir = fs::path(ZARVO_SAMPLES_DIR) / "xml-real";
  if (!fs::exists(dir / "SOURCES.md")) GTEST_SKIP() << "samples not found at " << dir;
  const auto titles = TitlesColumn(dir / "SOURCES.md");
  ASSERT_GE(titles.size(), 60u);
  for (const auto& [name, want] : titles) {
    const std::string bytes = captiontest::Sample("xml-real/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    const std::string text = Decoded(bytes);
    const auto reader = fs::path(name).extension() == ".fcpxml" ? finalcutParser::ReadBatches
                                                                : premiereParser::ReadBatches;
    started_ = {};
    const int64_t count = Run(reader, text);
    if (want == "None") {
      EXPECT_EQ(count, 0) << name;
      EXPECT_EQ(started_.jobs, 0) << name;
      continue;
    }
    EXPECT_EQ(std::to_string(count), want) << name;
    EXPECT_EQ(started_.captions.size(), static_cast<size_t>(count)) << name;
    EXPECT_EQ(formats::CaptionPlaces(fs::path(name).extension() == ".fcpxml" ? "fcp" : "app", text)
                  .size(),
              static_cast<size_t>(count))
        << name;
  }
}

TEST_F(XmlCopy, EveryRealDocumentSavesAsItselfOrOnlyItsCaptionsChange) {
  const fs::path root = ZARVO_SAMPLES_DIR;
  if (!fs::exists(root)) GTEST_SKIP() << "samples not found at " << root;
  int files = 0, captions = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& file = entry.path();
    if (!entry.is_regular_file() || (file.extension() != ".fcpxml" && file.extension() != ".xml")) {
      continue;
    }
    SCOPED_TRACE(file.string());
    const formats::XmlDialect& dialect = DialectOf(file);
    const std::string bytes = captiontest::Sample(fs::relative(file, root).string());
    auto read = formats::CollectXmlCaptions(dialect.find, Decoded(bytes));
    if (!read) {
      // Not a document of the dialect: refused on save as on reading.
      EXPECT_FALSE(Save(file, bytes, {"v"})) << read.error();
      continue;
    }
    ++files;
    const Strings original = CaptionTexts(dialect, bytes);
    captions += static_cast<int>(original.size());
    // Unchanged values, fewer values, none at all: the upload itself.
    for (const Strings& values :
         {original, Strings(original.begin(), original.begin() + original.size() / 2), Strings{}}) {
      auto same = Save(file, bytes, values);
      ASSERT_TRUE(same);
      EXPECT_EQ(Difference(*same, bytes), "") << "an unchanged save changed the file";
    }
    Strings edited;
    for (size_t i = 0; i < original.size(); ++i) edited.push_back(kEdits[i % kEdits.size()]);
    auto copy = Save(file, bytes, edited);
    ASSERT_TRUE(copy);
    EXPECT_EQ(CaptionTexts(dialect, *copy), edited);
    EXPECT_EQ(Difference(OutsideCaptions(dialect, *copy), OutsideCaptions(dialect, bytes)), "");
    EXPECT_EQ(ConveCharset::DetectEncoding(*copy), ConveCharset::DetectEncoding(bytes));
  }
  EXPECT_GE(files, 70);
  EXPECT_GE(captions, 140);
}

}  // namespace
