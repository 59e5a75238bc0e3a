// The user's own words over loopback: listed, added (as the name, without the
// particle it stood with), removed, kept in the one file of the data folder,
// and nothing a request sends ever names a file.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "host/file_util.h"
#include "service/service.h"
#include "spellcheck/user_dictionary.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The fixture gives each test its own server and an empty data folder. SetUp points the work path
// and the words file into data_ before the server starts, and TearDown stops the server before
// those files go.
class UserWordsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two test programs running at once apart. Tests in one process share the
    // name, so they rely on TearDown having removed the folder.
    data_ = fs::temp_directory_path() / ("zarvo-words-" + std::to_string(::getpid()));
    fs::create_directories(data_ / "work");
    fileUtil::SetWorkPath((data_ / "work").string());
    SpellCheck::SetUserDictionaryPath((data_ / "user_words.txt").string());
    app_.appVer = "0.0.0.2";
    app_.workPath = (data_ / "work").string();
    server_ = std::make_unique<service::NativeServer>(app_);
    server_->startNativeHttpServer();
    // Post reads the port from the server, so nothing may be sent before it listens.
    ASSERT_TRUE(server_->WaitListening());
  }
  void TearDown() override {
    server_->shutdownNativeServer();
    SpellCheck::SetUserDictionaryPath("");
    fs::remove_all(data_);
  }

  nlohmann::json Post(const std::string& path, const std::string& word = "") {
    httplib::Client c("127.0.0.1", static_cast<int>(server_->port()));
    c.set_read_timeout(30s);  // the first add loads the dictionary
    httplib::MultipartFormDataItems items;
    // An empty word sends no field at all, so the "" case below tests a request without the field.
    if (!word.empty()) items.push_back({"word", word, "", ""});
    auto res = c.Post(path, items);
    EXPECT_TRUE(res) << path;
    // A failed request gives a JSON null, which equals none of the expected objects, so the
    // caller's comparison fails as well instead of reading an empty result.
    if (!res) return nullptr;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*") << path;
    // With exceptions off, a body that is not JSON becomes a discarded value and fails the
    // comparison instead of throwing.
    return nlohmann::json::parse(res->body, nullptr, false);
  }
  std::string File() const {
    std::ifstream in(data_ / "user_words.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path data_;
  service::AppState app_;
  std::unique_ptr<service::NativeServer> server_;
};

TEST_F(UserWordsTest, AddedAsTheNameListedAndRemoved) {
  using J = nlohmann::json;
  EXPECT_EQ(Post("/getUserWords"), J::parse(R"({"words":[]})"));
  EXPECT_EQ(Post("/addUserWord", "리디아는"),
            J::parse(R"({"result":"OK","word":"리디아","words":["리디아"]})"));
  EXPECT_EQ(Post("/addUserWord", "미사카"),
            J::parse(R"({"result":"OK","word":"미사카","words":["리디아","미사카"]})"));
  EXPECT_EQ(Post("/getUserWords"), J::parse(R"({"words":["리디아","미사카"]})"));
  EXPECT_EQ(File(), "리디아\n미사카\n");
  EXPECT_EQ(Post("/removeUserWord", "리디아"), J::parse(R"({"result":"OK","words":["미사카"]})"));
  EXPECT_EQ(File(), "미사카\n");
}

TEST_F(UserWordsTest, WhatIsNotAWordIsRefusedAndWritesNothing) {
  for (const char* bad : {"", "../user_words.txt", "두 단어", "TV", "<script>"}) {
    EXPECT_EQ(Post("/addUserWord", bad), nlohmann::json::parse(R"({"result":"ERR"})")) << bad;
  }
  // SetUp creates no words file, so finding one would mean a refused word was written.
  EXPECT_FALSE(fs::exists(data_ / "user_words.txt"));
  EXPECT_TRUE(fs::is_empty(data_ / "work"));
}

}  // namespace
