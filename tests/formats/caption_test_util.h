// Shared by the caption format tests: a private work folder, a record of the
// job the service would start on what a reader returns, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/batching.h"
#include "formats/conv.h"
#include "formats/work_formats.h"
#include "formats/xml_save.h"
#include "host/file_util.h"

namespace captiontest {

// The captions a reader sent, split back out of its batches.
struct Started {
  int jobs = 0;
  std::vector<std::string> captions;
  SpellCheck::BatchMap batches;
};

inline std::string Payload(const std::vector<std::string>& values) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& v : values) list.push_back({{"idx", 0}, {"value", v}});
  return list.dump();
}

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
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void PutUpload(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  bool Exists(const std::string& name) { return std::filesystem::exists(dir_ / name); }
  std::string ReadWork(const std::string& name) {
    auto r = fileUtil::ReadFile((dir_ / name).string());
    return r ? *r : std::string("<unreadable>");
  }

 public:
  using Reader = formats::ReadFn;
  using Writer = formats::SaveReply (*)(const std::string&, const std::string&, const std::string&);

 protected:
  // Reads the text as an upload is read: the caption count, with the job
  // the service would start (one, for a document with captions) recorded in
  // started_; 0 for a refused document.
  int64_t Run(Reader reader, std::string_view text) {
    auto read = reader(text);
    if (!read || read->count == 0) return 0;
    ++started_.jobs;
    for (const auto& [n, batch] : read->batches) {
      size_t i = 0, crlf;
      while ((crlf = batch.find("\r\n", i)) != std::string::npos) {
        started_.captions.emplace_back(batch.substr(i, crlf - i));
        i = crlf + 2;
      }
    }
    started_.batches = std::move(read->batches);
    return read->count;
  }

  // The captions a reader sends for the file's bytes (decoded as an upload is).
  std::vector<std::string> ReadCaptions(Reader reader, const std::string& bytes) {
    started_ = Started{};
    auto text = ConveCharset::GetUTF8buffer(bytes);
    if (!text) return {};
    int64_t count = Run(reader, *text);
    EXPECT_EQ(static_cast<size_t>(count), started_.captions.size());
    return started_.captions;
  }

  // The copy a writer makes of the bytes with the values; nullopt on "ERR".
  std::optional<std::string> SaveCopy(Writer writer, const std::string& bytes,
                                      const std::vector<std::string>& values) {
    PutUpload("save.in", bytes);
    std::filesystem::remove(dir_ / "save.out");
    auto reply = writer(Payload(values), "save.in", "save.out");
    if (reply.at("result") != "OK") {
      EXPECT_FALSE(Exists("save.out"));
      return std::nullopt;
    }
    return ReadWork("save.out");
  }

  std::filesystem::path dir_;
  Started started_;
};

// The upload with its first `from` replaced by `to`: the copy a save with one
// changed text must give ("" for `from`: the upload itself).
inline std::string WithChange(std::string upload, const std::string& from, const std::string& to) {
  if (from.empty()) return upload;
  const size_t at = upload.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) upload.replace(at, from.size(), to);
  return upload;
}

// The checks both XML dialects' tests make of their copies.
class XmlFormatTest : public FormatTest {
 protected:
  XmlFormatTest(formats::XmlCaptionFinder find, Writer write) : find_(find), write_(write) {}

  // The captions the copy reads back to (decoded as an upload is).
  std::vector<std::string> CaptionsOf(const std::string& copy) {
    auto text = ConveCharset::GetUTF8buffer(copy);
    auto captions = formats::CollectXmlCaptions(find_, text ? *text : "");
    EXPECT_TRUE(captions.ok()) << captions.error() << "\n" << copy;
    std::vector<std::string> out;
    if (captions) {
      for (const auto& c : *captions) out.push_back(c.text);
    }
    return out;
  }

  // The values saved over the upload: the copy, or "" when the save failed.
  std::string Save(const std::string& upload, const std::vector<std::string>& values) {
    auto copy = SaveCopy(write_, upload, values);
    return copy ? *copy : "";
  }

  // The document (without a declaration, which would name UTF-8) holding
  // one caption `kept`, uploaded in each other encoding: it reads as in
  // UTF-8, an unchanged save is the upload itself, and a save with `edited`
  // stays in the upload's encoding and is the document with that one text
  // changed.
  void CheckOtherEncodings(const std::string& document, const std::string& kept,
                           const std::string& edited) {
    using ConveCharset::Encoding;
    for (Encoding enc : {Encoding::kUtf16LE, Encoding::kUtf16BE, Encoding::kUtf32LE,
                         Encoding::kUtf32BE, Encoding::kEucKr, Encoding::kUtf8Bom}) {
      SCOPED_TRACE(static_cast<int>(enc));
      const std::string bytes = ConveCharset::EncodeForCopy(document, enc);
      EXPECT_EQ(CaptionsOf(bytes), std::vector<std::string>{kept});
      EXPECT_EQ(Save(bytes, {kept}), bytes);
      const std::string copy = Save(bytes, {edited});
      EXPECT_EQ(ConveCharset::DetectEncoding(copy), enc);
      EXPECT_EQ(CaptionsOf(copy), std::vector<std::string>{edited});
      EXPECT_EQ(copy, ConveCharset::EncodeForCopy(WithChange(document, kept, edited), enc));
    }
  }

 private:
  formats::XmlCaptionFinder find_;
  Writer write_;
};

// The sample file's bytes, or empty when the samples are not there.
inline std::string Sample(const std::string& relative) {
  std::ifstream in(std::string(ZARVO_SAMPLES_DIR) + "/" + relative, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace captiontest
