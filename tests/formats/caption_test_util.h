// Shared by the caption format tests: a private work folder, a job starter
// that records what the readers start, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "host/file_util.h"

namespace captiontest {

// The captions a reader sent, split back out of its batches.
struct Started {
  int jobs = 0;
  std::vector<std::string> captions;
  SpellCheck::BatchMap batches;
};

class FormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zarvo_formats_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    fileUtil::SetWorkPath(dir_.string());
    started_ = Started{};
    formats::SetJobStarter(
        [this](SpellCheck::BatchMap b, std::string, std::string, ProgressCallback) {
          ++started_.jobs;
          for (const auto& [n, text] : b) {
            size_t i = 0, crlf;
            while ((crlf = text.find("\r\n", i)) != std::string::npos) {
              started_.captions.push_back(text.substr(i, crlf - i));
              i = crlf + 2;
            }
          }
          started_.batches = std::move(b);
        });
  }
  void TearDown() override {
    formats::SetJobStarter(formats::DefaultJobStarter());
    std::filesystem::remove_all(dir_);
  }

  void PutUpload(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir_ / name); }
  std::string ReadWork(const std::string& name) {
    auto r = fileUtil::ReadFile((dir_ / name).string());
    return r ? *r : std::string("<unreadable>");
  }

  std::filesystem::path dir_;
  Started started_;
};

inline std::string Payload(const std::vector<std::string>& values) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& v : values) list.push_back({{"idx", 0}, {"value", v}});
  return list.dump();
}

// The sample file's bytes, or empty when the samples are not there.
inline std::string Sample(const std::string& relative) {
  std::ifstream in(std::string(ZARVO_SAMPLES_DIR) + "/" + relative, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace captiontest
