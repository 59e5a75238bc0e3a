/*
 * Checks the two steps that name a download: a suggested name is cut down to a bare file name,
 * then joined to a folder and numbered until a predicate reports the path free.
 */
#include "shell/download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace shell {
namespace {

// Only the part after the last slash or backslash survives, and control bytes are dropped. "dir/"
// leaves nothing after its slash, so it falls back to "download".
TEST(DownloadNameTest, SafeName) {
  struct Case {
    std::string suggested, want;
  } cases[] = {
      {"movie_checked.srt", "movie_checked.srt"},
      {"자막_checked.smi", "자막_checked.smi"},
      {"../../etc/passwd", "passwd"},
      {"/abs/path/x.xml", "x.xml"},
      {"dir\\win.fcpxml", "win.fcpxml"},
      {"a\nb\tc\x7f.srt", "abc.srt"},
      {"", "download"},
      {"..", "download"},
      {"dir/", "download"},
      {"\x01", "download"},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeDownloadName(c.suggested), c.want) << c.suggested;
}

TEST(DownloadNameTest, UniquePathCountsUpWhileTaken) {
  std::set<std::string> taken = {"/d/a.srt", "/d/a (1).srt", "/d/noext", "/d/.bashrc",
                                 "/d/x.tar.gz"};
  // Answers from the set, so the cases need no real files.
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  struct Case {
    std::string name, want;
  } cases[] = {
      {"b.srt", "/d/b.srt"},            // free: kept as it is
      {"a.srt", "/d/a (2).srt"},        // two taken
      {"noext", "/d/noext (1)"},        // no extension
      {".bashrc", "/d/.bashrc (1)"},    // a leading dot is not an extension
      {"x.tar.gz", "/d/x.tar (1).gz"},  // only the last extension
  };
  for (const auto& c : cases) EXPECT_EQ(UniqueDownloadPath("/d", c.name, exists), c.want) << c.name;
}

}  // namespace
}  // namespace shell
