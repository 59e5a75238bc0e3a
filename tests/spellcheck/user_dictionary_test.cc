/*
 * Runs the user dictionary against a real file in a temporary folder made for each test. The tests
 * add and remove words, then compare both the set handed back and the exact bytes on disk. The
 * dictionary's path is shared state: it must be set before the first call and is cleared again
 * before the folder is deleted.
 */
#include "spellcheck/user_dictionary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using SpellCheck::UserWords;

class UserDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the folder's real name over the X's in place.
    char name[] = "/tmp/zarvo-userdict-XXXXXX";
    ASSERT_TRUE(::mkdtemp(name));
    folder_ = name;
    path_ = folder_ + "/user_words.txt";
    SpellCheck::SetUserDictionaryPath(path_);
  }
  void TearDown() override {
    SpellCheck::SetUserDictionaryPath("");
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Gives an empty string if the file cannot be opened. Binary mode keeps line ends as they are
  // stored.
  std::string file() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void writeFile(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the time set below is not
    // overwritten by a late flush.
    std::ofstream(path_, std::ios::binary) << text;
    // A later mtime even on a coarse clock.
    struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 5, 0}};
    ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
  }
  std::string folder_, path_;
};

TEST_F(UserDictionaryTest, AddAndRemoveKeepTheFileOneWordALine) {
  EXPECT_TRUE(SpellCheck::UserDictionaryWords().empty());
  EXPECT_FALSE(fs::exists(path_));

  auto added = SpellCheck::AddUserWord("미사카");
  ASSERT_TRUE(added.ok()) << added.error();
  ASSERT_TRUE(SpellCheck::AddUserWord("리디아").ok());
  ASSERT_TRUE(SpellCheck::AddUserWord("미사카").ok());  // already there
  EXPECT_EQ(SpellCheck::UserDictionaryWords(), (UserWords{"리디아", "미사카"}));
  // Sorted, not in the order added: 미사카 went in first but comes second.
  EXPECT_EQ(file(), "리디아\n미사카\n");
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  auto removed = SpellCheck::RemoveUserWord("미사카");
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, (UserWords{"리디아"}));
  // Removing a word that is not there succeeds and leaves the file's content alone.
  ASSERT_TRUE(SpellCheck::RemoveUserWord("없는말").ok());
  EXPECT_EQ(file(), "리디아\n");
  // Nothing is left behind but the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(UserDictionaryTest, OnlyWordsAreStored) {
  // The last entry is a Hangul syllable cut after two of its three bytes.
  for (const char* bad :
       {"", "두 단어", "../../etc/passwd", "TV", "리디아\n미사카", "리디아\r", "\xED\x95"}) {
    EXPECT_FALSE(SpellCheck::AddUserWord(bad).ok()) << bad;
  }
  EXPECT_FALSE(fs::exists(path_));
}

// A hand edit of the file is read at the next use; lines that are not words
// are passed over, and the next write keeps only the words.
TEST_F(UserDictionaryTest, FileEditedByHand) {
  ASSERT_TRUE(SpellCheck::AddUserWord("리디아").ok());
  // Mixes a byte order mark, a CRLF, padding, an empty line, a "#" line, a Latin word and a last
  // line without a newline.
  writeFile("\xEF\xBB\xBF사텐\r\n  미사카  \n\n# 이름\nTV\n우이하루");
  EXPECT_EQ(SpellCheck::UserDictionaryWords(), (UserWords{"미사카", "사텐", "우이하루"}));
  ASSERT_TRUE(SpellCheck::AddUserWord("토키와다이").ok());
  EXPECT_EQ(file(), "미사카\n사텐\n우이하루\n토키와다이\n");
  // A deleted file reads as no words, not as those read before.
  fs::remove(path_);
  EXPECT_TRUE(SpellCheck::UserDictionaryWords().empty());
}

// The folder went away: the change fails and the words stay as they were.
TEST_F(UserDictionaryTest, FailedWriteChangesNothing) {
  ASSERT_TRUE(SpellCheck::AddUserWord("리디아").ok());
  const UserWords before = SpellCheck::UserDictionaryWords();
  std::error_code ec;
  fs::rename(folder_, folder_ + ".gone", ec);
  ASSERT_FALSE(ec);
  EXPECT_FALSE(SpellCheck::AddUserWord("미사카").ok());
  // Moved back so that the words can be read again and TearDown finds the folder under its own
  // name.
  fs::rename(folder_ + ".gone", folder_, ec);
  EXPECT_EQ(SpellCheck::UserDictionaryWords(), before);
}

}  // namespace
