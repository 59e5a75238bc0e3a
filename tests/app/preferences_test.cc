// The remembered choices: only known values survive, one by one.
#include "app/preferences.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace preferences {
namespace {

TEST(PreferencesTest, KeepsKnownValuesAndDropsTheRest) {
  struct Case {
    const char* json;
    const char* workType;
    const char* speller;
    // The size is kept or dropped as a pair: a width of 20 also drops the valid height 700, and a
    // width given as the text "1300" drops the height 920. Dropped numbers read 0, dropped choices
    // "".
    int width, height;
  } cases[] = {
      {R"({"workType":"srt","speller":"offline","windowWidth":1024,"windowHeight":700})", "srt",
       "offline", 1024, 700},
      {R"({"workType":"SRT","speller":"hunspell"})", "", "", 0, 0},
      {R"({"workType":"smi","windowWidth":20,"windowHeight":700})", "smi", "", 0, 0},
      {R"({"windowWidth":"1300","windowHeight":920})", "", "", 0, 0},
      {R"(["srt"])", "", "", 0, 0},
      {"not json", "", "", 0, 0},
      {"", "", "", 0, 0},
  };
  for (const auto& c : cases) {
    Preferences p = Parse(c.json);
    EXPECT_EQ(p.workType, c.workType) << c.json;
    EXPECT_EQ(p.speller, c.speller) << c.json;
    EXPECT_EQ(p.windowWidth, c.width) << c.json;
    EXPECT_EQ(p.windowHeight, c.height) << c.json;
  }
}

TEST(PreferencesTest, ThePageSetsOnlyItsTwoChoices) {
  Preferences p;
  EXPECT_TRUE(SetFromPage(p, "workType", "fcp"));
  EXPECT_TRUE(SetFromPage(p, "speller", "naver"));
  // Refused values must leave the earlier ones in place; the JSON below still shows fcp and naver
  // after three refusals.
  EXPECT_FALSE(SetFromPage(p, "workType", "txt"));
  EXPECT_FALSE(SetFromPage(p, "windowWidth", "5000"));
  EXPECT_FALSE(SetFromPage(p, "speller", ""));
  EXPECT_EQ(PageJSON(p), R"({"speller":"naver","workType":"fcp"})");
  // Choices never made are still written, as empty texts, so both keys are present.
  EXPECT_EQ(PageJSON(Preferences()), R"({"speller":"","workType":""})");
}

TEST(PreferencesTest, SavedFileReadsBackAndAMissingOneGivesDefaults) {
  char tmpl[] = "/tmp/zarvo-prefs-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string path = dir + "/" + kFileName;
  // Loaded before anything is saved: a missing file is no error and leaves the choice empty.
  EXPECT_EQ(Load(path).workType, "");
  Preferences p;
  p.workType = "app";
  p.speller = "offline";
  p.windowWidth = 1024;
  p.windowHeight = 700;
  ASSERT_TRUE(Save(path, p).ok());
  // Read into a new object, so the values can only have come from the file.
  Preferences back = Load(path);
  EXPECT_EQ(back.workType, "app");
  EXPECT_EQ(back.speller, "offline");
  EXPECT_EQ(back.windowWidth, 1024);
  EXPECT_EQ(back.windowHeight, 700);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace preferences
