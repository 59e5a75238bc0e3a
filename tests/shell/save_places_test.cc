// Where the save dialog opens, and what the page may ask to copy.
#include "shell/save_places.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace shell {
namespace {

// A match on the file name comes first, then the folder of the last choice, and the caller's
// fallback only while nothing is remembered.
TEST(SavePlacesTest, OpensWhereAFileOfThatNameWasChosenElseTheLastFolder) {
  SavePlaces places;
  EXPECT_EQ(places.FolderFor("ep03.srt", "/home/u"), "/home/u") << "nothing chosen yet";
  places.RememberChosen("/media/show/ep03.srt");
  places.RememberChosen("/home/u/work/ep03_(작업저장).json");
  EXPECT_EQ(places.FolderFor("ep03.srt", "/home/u"), "/media/show");
  EXPECT_EQ(places.FolderFor("other.srt", "/home/u"), "/home/u/work") << "the last folder";
  places.RememberChosen("/srv/ep03.srt");
  EXPECT_EQ(places.FolderFor("ep03.srt", "/home/u"), "/srv") << "the latest choice wins";
  // The only slash is the leading one, so the folder must come out as "/" and not as an empty
  // string.
  places.RememberChosen("/top.srt");
  EXPECT_EQ(places.FolderFor("top.srt", "/home/u"), "/");
  places.RememberChosen("relative.srt");  // never a path the shell was given
  // The relative path left no trace: the answer is still the folder of "/top.srt".
  EXPECT_EQ(places.FolderFor("relative.srt", "/home/u"), "/");
}

// Choosing a file and saving one are recorded apart: a chosen path steers FolderFor but does not
// pass WasSaved.
TEST(SavePlacesTest, OnlyFilesSavedThroughTheDialogCountAsSaved) {
  SavePlaces places;
  places.RememberChosen("/media/show/ep03.srt");
  places.RememberSaved("/media/show/ep03_checked.srt");
  EXPECT_TRUE(places.WasSaved("/media/show/ep03_checked.srt"));
  EXPECT_FALSE(places.WasSaved("/media/show/ep03.srt"));
  EXPECT_FALSE(places.WasSaved("/etc"));
}

TEST(SavePlacesTest, NamesThePageMayUse) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"ep03_checked.srt", true},
               {"..x", true},
               {"", false},
               {".", false},
               {"..", false},
               {"../ep.srt", false},
               {"a/b", false},
               {"a\\b", false},
               {"/etc/passwd", false}};
  for (const auto& c : cases) EXPECT_EQ(IsPlainName(c.name), c.plain) << c.name;
  // The explicit length keeps the embedded NUL in the view; a plain C string would end after "a"
  // and miss the case.
  EXPECT_FALSE(IsPlainName(std::string_view("a\0b", 3)));

  // The second argument is used only when the first reduces to nothing, as "dir/" does.
  EXPECT_EQ(ProposedName("ep03_(작업저장).json", "x.json"), "ep03_(작업저장).json");
  EXPECT_EQ(ProposedName("../../.bashrc", "x.json"), ".bashrc");
  EXPECT_EQ(ProposedName("dir/", "x.json"), "x.json");
  EXPECT_EQ(ProposedName("a\nb\x7f.json", "x.json"), "ab.json");
}

TEST(SavePlacesTest, RepliesAreJSONTheWayThePageReadsThem) {
  // Replies are compared as parsed JSON, so key order and spacing do not matter.
  auto saved = nlohmann::json::parse(SaveReply(true, "/media/show/ep03_checked.srt", ""));
  EXPECT_EQ(saved, nlohmann::json({{"saved", true}, {"path", "/media/show/ep03_checked.srt"}}));
  // With neither a path nor an error, the whole-object comparison proves that both keys are left
  // out.
  EXPECT_EQ(nlohmann::json::parse(SaveReply(false, "", "")), nlohmann::json({{"saved", false}}));
  auto failed = nlohmann::json::parse(SaveReply(false, "", "Permission denied"));
  EXPECT_EQ(failed["error"], "Permission denied");
  EXPECT_FALSE(failed.contains("path"));
  // A path in another encoding than UTF-8 still makes a reply.
  EXPECT_TRUE(nlohmann::json::accept(SaveReply(true, "/m/\xff.srt", "")));
}

}  // namespace
}  // namespace shell
