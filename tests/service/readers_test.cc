/*
 * Checks the step from a read document to a started job. SetJobStarter installs a function that
 * records what it is given, so the tests see which job would start without running one. That
 * starter is shared by the whole process and the lambdas here refer to local variables, so each
 * test ends by setting it to nullptr.
 */
#include "service/readers.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "formats/batching.h"
#include "formats/work_formats.h"

namespace {

std::vector<std::string> OfSizes(std::initializer_list<size_t> sizes) {
  std::vector<std::string> v;
  for (size_t n : sizes) v.emplace_back(n, 'a');
  return v;
}

// What a reader returns for a document with these counted captions.
Result<formats::CaptionBatches> Read(const std::vector<std::string>& captions) {
  // The second value counts captions, not batches; it is the number StartJob is expected to
  // return.
  return formats::CaptionBatches{formats::MakeBatches(captions),
                                 static_cast<int64_t>(captions.size())};
}

TEST(StartJob, StartsOneJobWhenThereAreCaptions) {
  std::vector<SpellCheck::BatchMap> started;
  std::vector<std::string> names;
  service::SetJobStarter([&](SpellCheck::BatchMap b, std::string upload, SpellCheck::JobSetup setup,
                             ProgressCallback) {
    started.push_back(std::move(b));
    // The plain string "KEY" passed to StartJob turns into a JobSetup and arrives here as
    // passportKey.
    names.push_back(upload + "|" + setup.passportKey);
  });
  // Three captions of 100, 150 and 60 characters go into two batches; the result is 3, the number
  // of captions.
  EXPECT_EQ(service::StartJob(Read(OfSizes({100, 150, 60})), "a.srt", "KEY", nullptr), 3);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].size(), 2u);
  EXPECT_EQ(names[0], "a.srt|KEY");

  EXPECT_EQ(service::StartJob(Read({}), "b.srt", "KEY", nullptr), 0);
  EXPECT_EQ(service::StartJob(Fail("data is empty"), "b.srt", "KEY", nullptr), 0);
  EXPECT_EQ(started.size(), 1u) << "no captions or a refused document, no job";

  // std::thread throws this same error when the system has no thread to give. StartJob has to turn
  // it into 0 and not let it out.
  service::SetJobStarter(
      [](SpellCheck::BatchMap, std::string, SpellCheck::JobSetup, ProgressCallback) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      });
  EXPECT_EQ(service::StartJob(Read(OfSizes({10})), "c.srt", "KEY", nullptr), 0)
      << "a job that cannot start";
  service::SetJobStarter(nullptr);
  EXPECT_EQ(service::StartJob(Read(OfSizes({10})), "d.srt", "KEY", nullptr), 0)
      << "no job starter installed";
}

// Each work type's reader is reached through its id, and the adapters under
// the readers' own names start the same job.
TEST(ReadAndStart, EachWorkTypeReadsWithItsOwnReader) {
  std::vector<std::string> started;
  service::SetJobStarter(
      [&](SpellCheck::BatchMap b, std::string upload, SpellCheck::JobSetup, ProgressCallback) {
        // b[0] is the text of the first batch: the caption followed by CRLF, although the SRT text
        // below uses bare newlines.
        started.push_back(upload + ":" + std::string(b[0]));
      });
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";
  const std::string smi = "<SAMI><BODY><SYNC Start=1><P Class=KRCC>Hello</BODY></SAMI>";
  const std::string app =
      "<xmeml><sequence><media><video><track><generatoritem><effect><parameter>"
      "<parameterid>str</parameterid><value>Hello</value></parameter></effect>"
      "</generatoritem></track></video></media></sequence></xmeml>";
  const struct {
    const char* workType;
    const std::string& text;
    // The adapters share one signature, so a single pointer type covers the three.
    int64_t (*adapter)(const std::string&, const std::string&, const SpellCheck::JobSetup&,
                       ProgressCallback);
  } cases[] = {
      {"srt", srt, SrtParser::SrtSUBProc},
      {"smi", smi, SmiParser::SmiSUBProc},
      {"app", app, premiereParser::XMLProc},
  };
  for (const auto& c : cases) {
    // Emptied for each row, since the row starts exactly two jobs: one through ReadAndStart, one
    // through the adapter.
    started.clear();
    EXPECT_EQ(service::ReadAndStart(c.workType, c.text, "u", "KEY", nullptr), 1) << c.workType;
    EXPECT_EQ(c.adapter(c.text, "u", "KEY", nullptr), 1) << c.workType;
    EXPECT_EQ(started, (std::vector<std::string>{"u:Hello\r\n", "u:Hello\r\n"})) << c.workType;
    // Another type's reader refuses the text or finds other captions.
    EXPECT_EQ(service::ReadAndStart("fcp", c.text, "u", "KEY", nullptr), 0) << c.workType;
  }
  EXPECT_EQ(service::ReadAndStart("txt", srt, "u", "KEY", nullptr), 0) << "unknown work type";
  service::SetJobStarter(nullptr);
}

}  // namespace
