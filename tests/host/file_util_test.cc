/*
 * Checks the file helpers on bare strings and on a real folder, then the JSON encoder's escaping.
 * The name tests touch no disk. The write test works in a temporary folder that carries the
 * process id, so that two runs at once do not share files, and its steps build on each other: the
 * second write needs the file the first one made.
 */
#include "host/file_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/json_text.h"

namespace {

TEST(FileUtil, PlainFileNames) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"clip.srt", true}, {"a b+c.smi", true}, {".srt", true}, {"", false},
               {".", false},       {"..", false},       {"a/b", false}, {"/etc/passwd", false},
               {"..\\x", false},   {"...", true}};
  for (const auto& c : cases) EXPECT_EQ(fileUtil::IsPlainFileName(c.name), c.plain) << c.name;
  // The explicit length keeps the embedded NUL; without it the string would be just "a" and the
  // case would test nothing new.
  EXPECT_FALSE(fileUtil::IsPlainFileName(std::string("a\0b", 3)));
}

TEST(FileUtil, SplitFilename) {
  // The split is at the last dot, so "a.b.xml" keeps "a.b" as its stem.
  auto r = fileUtil::SplitFilename("a.b.xml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stem, "a.b");
  EXPECT_EQ(r->ext, "xml");
  auto dot = fileUtil::SplitFilename(".srt");
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->stem, "");
  auto none = fileUtil::SplitFilename("notes");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "bad file name");
}

TEST(FileUtil, AtomicWriteReplacesWithMode0644AndLeavesNoTemporary) {
  auto dir = std::filesystem::temp_directory_path() / ("zarvo_fu_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto path = (dir / "out.srt").string();
  ASSERT_TRUE(fileUtil::WriteFileAtomic(path, "old"));
  ::chmod(path.c_str(), 0600);
  // The file is at 0600 by now, so a final 0644 shows that the mode comes from the write and not
  // from the file it replaces.
  ASSERT_TRUE(fileUtil::WriteFileAtomic(path, "new"));
  EXPECT_EQ(*fileUtil::ReadFile(path), "new");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644);
  // One entry means out.srt alone; a temporary left in this folder would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  EXPECT_FALSE(fileUtil::WriteFileAtomic((dir / "missing" / "x").string(), "x"));
  EXPECT_FALSE(fileUtil::IsExistFile((dir / "missing").string()));
  EXPECT_TRUE(fileUtil::IsExistFile(path));
  std::filesystem::remove_all(dir);
}

TEST(JsonText, EscapesMarkupAndLineSeparators) {
  nlohmann::json v = {{"b", "<a href='x'>&</a>\u2028\u2029"}, {"a", 1}};
  // "a" comes out first although "b" was given first, because nlohmann::json keeps object keys
  // sorted.
  EXPECT_EQ(*jsontext::Encode(v),
            "{\"a\":1,\"b\":\"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\\u2028\\u2029\"}");
}

}  // namespace
