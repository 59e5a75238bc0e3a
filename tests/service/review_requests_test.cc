// The reviewing requests over loopback: the autosave of the edit fields and the
// captions' places.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "host/file_util.h"
#include "service/service.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs a real service on a loopback port for each test, over one work folder for the whole suite.
// What a test saves stays on disk for the next ones, so a new test needs file names of its own.
class ReviewRequestsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs at the same time out of each other's folder.
    work_ = fs::temp_directory_path() / ("zarvo-review-" + std::to_string(::getpid()));
    fs::create_directories(work_);
    // The folder is given twice: here for fileUtil, and in SetUp through app_.workPath.
    fileUtil::SetWorkPath(work_.string());
  }
  static void TearDownTestSuite() { fs::remove_all(work_); }

  void SetUp() override {
    app_.appVer = "0.0.0.2";
    app_.workPath = work_.string();
    server_ = std::make_unique<service::NativeServer>(app_);
    server_->startNativeHttpServer();
    ASSERT_TRUE(server_->WaitListening());
  }
  void TearDown() override { server_->shutdownNativeServer(); }

  // Sends the fields as multipart and expects status 200 and the open CORS header whatever the
  // outcome, so a refusal shows only in the JSON. With exceptions off, a body that does not parse
  // gives a discarded value instead of a throw; no reply at all gives null.
  nlohmann::json Post(const std::string& path, const httplib::MultipartFormDataItems& items) {
    httplib::Client c("127.0.0.1", static_cast<int>(server_->port()));
    c.set_read_timeout(10s);
    auto res = c.Post(path, items);
    EXPECT_TRUE(res) << path;
    if (!res) return nullptr;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*") << path;
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  static fs::path work_;
  service::AppState app_;
  std::unique_ptr<service::NativeServer> server_;
};

fs::path ReviewRequestsTest::work_;

TEST_F(ReviewRequestsTest, EditsAreKeptBesideTheUploadAndGivenBack) {
  // Markup, an ampersand and an empty string must all come back exactly as saved.
  const std::string edits = R"(["첫 번째 <자막>","a & b",""])";
  EXPECT_EQ(Post("/saveEdits", {{"resFile", "drama.srt.tmp", "", ""},
                                {"key", "3-abc", "", ""},
                                {"edits", edits, "", ""}}),
            nlohmann::json({{"result", "OK"}}));
  // The .tmp of the result's name gives way to .edits.json.
  EXPECT_TRUE(fs::exists(work_ / "drama.srt.edits.json"));
  // Masking with perms::all leaves the nine access bits: the owner may write, others may only
  // read.
  EXPECT_EQ(fs::status(work_ / "drama.srt.edits.json").permissions() & fs::perms::all,
            fs::perms(0644));

  auto back = Post("/loadEdits", {{"resFile", "drama.srt.tmp", "", ""}});
  EXPECT_EQ(back["edits"], nlohmann::json::parse(edits));
  EXPECT_EQ(back["key"], "3-abc");
  EXPECT_EQ(back["folder"], work_.string());

  // A later save replaces the earlier one whole.
  Post(
      "/saveEdits",
      {{"resFile", "drama.srt.tmp", "", ""}, {"key", "1-x", "", ""}, {"edits", "[\"x\"]", "", ""}});
  back = Post("/loadEdits", {{"resFile", "drama.srt.tmp", "", ""}});
  // One entry where three were: the old list is neither merged nor used to pad the new one.
  EXPECT_EQ(back["edits"], nlohmann::json::parse("[\"x\"]"));
}

TEST_F(ReviewRequestsTest, EditsOfALongEpisodeAreKept) {
  // 5,000 captions of edits are far more than a small form may carry.
  nlohmann::json many = nlohmann::json::array();
  // Each entry is about 42 bytes of JSON, so the field comes to some 209,000 bytes.
  for (int i = 0; i < 5000; ++i) many.push_back("다섯 번째 자막의 고친 글 " + std::to_string(i));
  EXPECT_EQ(Post("/saveEdits", {{"resFile", "long.srt.tmp", "", ""},
                                {"key", "5000-x", "", ""},
                                {"edits", many.dump(), "", ""}}),
            nlohmann::json({{"result", "OK"}}));
  EXPECT_EQ(Post("/loadEdits", {{"resFile", "long.srt.tmp", "", ""}})["edits"], many);
}

TEST_F(ReviewRequestsTest, BadEditsAndNamesAreRefusedAndWriteNothing) {
  struct Case {
    std::string resFile, key, edits;
  };
  // Refused in turn: text that is not JSON, an object, an array holding a number, a key of 201
  // characters, and names that are empty or have a folder part.
  const Case cases[] = {
      {"a.srt.tmp", "k", "not json"},    {"a.srt.tmp", "k", R"({"0":"x"})"},
      {"a.srt.tmp", "k", R"(["x", 1])"}, {"a.srt.tmp", std::string(201, 'k'), "[]"},
      {"../a.srt.tmp", "k", "[]"},       {"", "k", "[]"},
      {"sub/a.srt.tmp", "k", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        Post("/saveEdits",
             {{"resFile", c.resFile, "", ""}, {"key", c.key, "", ""}, {"edits", c.edits, "", ""}}),
        nlohmann::json({{"result", "ERR"}}))
        << c.resFile << " " << c.edits;
  }
  EXPECT_FALSE(fs::exists(work_ / "a.srt.edits.json"));
  // "../a.srt.tmp" would have landed here, one level above the work folder.
  EXPECT_FALSE(fs::exists(work_.parent_path() / "a.srt.edits.json"));

  // Nothing saved, or a damaged file: only the folder comes back.
  EXPECT_EQ(Post("/loadEdits", {{"resFile", "none.srt.tmp", "", ""}}),
            nlohmann::json({{"folder", work_.string()}}));
  // The temporary stream closes at the end of the statement, so the cut-off JSON is on disk before
  // the request goes out.
  std::ofstream(work_ / "broken.srt.edits.json") << "{\"edits\": [";
  EXPECT_EQ(Post("/loadEdits", {{"resFile", "broken.srt.tmp", "", ""}}),
            nlohmann::json({{"folder", work_.string()}}));
  EXPECT_EQ(Post("/loadEdits", {{"resFile", "../x.tmp", "", ""}}),
            nlohmann::json({{"folder", work_.string()}}));
}

// Two checks of one file name (other bytes, or another speller) keep their
// edits apart; each is given back with the time it was saved.
TEST_F(ReviewRequestsTest, EditsOfOneCheckAreNeverOverwrittenByAnother) {
  auto save = [&](const std::string& check, const std::string& edits) {
    return Post("/saveEdits", {{"resFile", "ep.srt.tmp", "", ""},
                               {"check", check, "", ""},
                               {"key", "2-x", "", ""},
                               {"edits", edits, "", ""}});
  };
  auto load = [&](const std::string& check) {
    return Post("/loadEdits", {{"resFile", "ep.srt.tmp", "", ""}, {"check", check, "", ""}});
  };
  const std::string online = "0123456789abcdef", offline = "fedcba9876543210";
  const auto before = std::time(nullptr);
  EXPECT_EQ(save(online, R"(["온라인","a"])")["result"], "OK");
  EXPECT_EQ(save(offline, R"(["오프라인","b"])")["result"], "OK");
  auto back = load(online);
  EXPECT_EQ(back["edits"], nlohmann::json::parse(R"(["온라인","a"])"));
  ASSERT_TRUE(back["time"].is_number_integer());
  // The time is in whole seconds, as std::time gives them, so it must fall between the reading
  // before the save and one taken now.
  EXPECT_GE(back["time"].get<int64_t>(), before);
  EXPECT_LE(back["time"].get<int64_t>(), std::time(nullptr));
  EXPECT_EQ(load(offline)["edits"], nlohmann::json::parse(R"(["오프라인","b"])"));
  EXPECT_FALSE(Post("/loadEdits", {{"resFile", "ep.srt.tmp", "", ""}}).contains("edits"))
      << "a check's edits are not the file name's";
  EXPECT_FALSE(load("1111111111111111").contains("edits"));
  // An id that is not one names no file.
  for (const std::string bad : {"", "0123456789ABCDEF", "../../../etc/pa", "0123456789abcde"}) {
    // The accepted ids above are 16 lower-case hex digits; upper case or 15 digits is refused. An
    // empty check field is refused too, while leaving the field out, as other tests do, is
    // accepted.
    EXPECT_EQ(save(bad, "[]")["result"], "ERR") << bad;
    EXPECT_FALSE(load(bad).contains("edits")) << bad;
  }
}

TEST_F(ReviewRequestsTest, CaptionInfoHasOneEntryPerResultRow) {
  std::ofstream(work_ / "ep.srt.tmp")
      << R"([{"origin_html":"a","html":"a"},{"origin_html":"b","html":"b"}])";
  auto info = Post("/getCaptionInfo", {{"resFile", "ep.srt.tmp", "", ""}});
  ASSERT_TRUE(info.is_array());
  ASSERT_EQ(info.size(), 2u);
  // No upload is stored yet, so rows are numbered from 1 by position.
  EXPECT_EQ(info[0]["num"], 1);
  EXPECT_EQ(info[1]["num"], 2);
  EXPECT_TRUE(info[1]["start"].is_string());

  // With the stored upload, its own numbers and times.
  std::ofstream(work_ / "ep.srt") << "7\r\n00:00:01,000 --> 00:00:02,500\r\na\r\n\r\n"
                                     "9\r\n00:01:00,000 --> 00:01:02,000\r\nb\r\n";
  info = Post("/getCaptionInfo", {{"resFile", "ep.srt.tmp", "", ""}, {"workType", "srt", "", ""}});
  // Numbers 7 and 9 come from the SRT itself and replace the positions 1 and 2.
  EXPECT_EQ(info,
            nlohmann::json::parse(R"([{"end":"00:00:02,500","num":7,"start":"00:00:01,000"},)"
                                  R"({"end":"00:01:02,000","num":9,"start":"00:01:00,000"}])"));
  // Places that do not match the rows (another work type) fall back to positions.
  info = Post("/getCaptionInfo", {{"resFile", "ep.srt.tmp", "", ""}, {"workType", "smi", "", ""}});
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[1], nlohmann::json::parse(R"({"end":"","num":2,"start":""})"));

  std::ofstream(work_ / "marker.srt.tmp") << "ZARVO_RESULT_IS_EMPTY";
  // Post also returns null when there is no reply, but then its own check has failed; here null is
  // the body the service sent.
  EXPECT_TRUE(Post("/getCaptionInfo", {{"resFile", "marker.srt.tmp", "", ""}}).is_null());
  EXPECT_TRUE(Post("/getCaptionInfo", {{"resFile", "missing.tmp", "", ""}}).is_null());
  EXPECT_TRUE(Post("/getCaptionInfo", {{"resFile", "../ep.srt.tmp", "", ""}}).is_null());
}

}  // namespace
