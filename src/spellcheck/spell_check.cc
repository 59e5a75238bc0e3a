#include "spellcheck/spell_check.h"

#include <malloc.h>

#include <thread>
#include <utility>
#include <vector>

#include "host/file_util.h"
#include "settings.h"
#include "spellcheck/decode.h"
#include "spellcheck/dice.h"
#include "spellcheck/endpoints.h"
#include "spellcheck/spell_result.h"
#include "spellcheck/speller.h"
#include "spellcheck/speller_http.h"

namespace SpellCheck {

namespace {

// Built before main runs; every request of every job shares it.
[[maybe_unused]] jqueryNumber::JqueryNumber& kJQAtStart = JQNumber();

void sleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

SleepFunction& sleeper() {
  static SleepFunction s = sleepFor;
  return s;
}

}  // namespace

jqueryNumber::JqueryNumber& JQNumber() {
  static jqueryNumber::JqueryNumber instance = jqueryNumber::New();
  return instance;
}

void SetSleepForTesting(SleepFunction sleep) {
  sleeper() = sleep ? std::move(sleep) : SleepFunction(sleepFor);
}

std::string QueryEscape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::string> GetSpellCheck(const std::string& text, const std::string& passportKey) {
  jqueryNumber::JqueryNumber& jq = JQNumber();
  const std::string callback = jq.GetJQCallback();
  const int64_t number = jq.GetJQReqDummy();  // taken for every attempt, also one that fails
  const Endpoints& e = CurrentEndpoints();
  const std::string url = e.scheme + "://" + e.mobileSearchHost +
                          "/p/csearch/ocontent/util/SpellerProxy?passportKey=" + passportKey +
                          "&_callback=" + callback + "&q=" + QueryEscape(text) +
                          "&where=nexearch&color_blindness=0&_=" + std::to_string(number);
  auto reply = HttpGet(url, PassportPageURL());
  if (!reply) return Fail(reply.error());
  if (reply->bodyFailed) return Fail("response decode falied ");
  // The status is not looked at: the job decides whether the body can be read.
  if (reply->contentEncoding == "br") {
    auto d = decodeBrotli(reply->body);
    if (!d) return Fail("response decode falied ");
    return std::move(*d);
  }
  if (reply->contentEncoding == "gzip") {
    auto d = decodeGzip(reply->body);
    if (!d) return Fail("response decode falied ");
    return std::move(*d);
  }
  return std::move(reply->body);
}

namespace {

struct Job {
  dice::Dice dice;
  int64_t n = 0;
  int64_t done = 0;
  // Rows of each batch read, by batch number; a batch whose reply did not line
  // up with its captions is listed in `misaligned` instead.
  std::map<int64_t, std::vector<SpellResult>> rows;
  std::vector<int64_t> misaligned;
};

// Runs the batches and returns the result file's content: the list or a marker.
std::string runBatches(Job& job, const BatchMap& batches, Speller& speller,
                       const ProgressCallback& progress) {
  progress(0, job.n, "START");
  for (const auto& [k, text] : batches) {
    auto msg = speller.Check(text);
    if (!msg) {
      return msg.error().rfind(kUnreadableReply, 0) == 0 ? kSpellJSONError : kSpellCheckError;
    }
    std::vector<SpellResult> rows;
    if (AppendBatchRows(text, msg->OriginHTML, msg->HTML, rows)) {
      job.rows[k] = std::move(rows);
    } else {
      job.misaligned.push_back(k);
    }
    ++job.done;
    progress(job.done, job.n, "WORKING");
    if (speller.Paced()) {
      const int64_t tenths =
          job.dice.RandNumber(settings::kPauseMinTenths, settings::kPauseMaxTenths);
      sleeper()(std::chrono::milliseconds(tenths * 100));
    }
  }

  // Results are read back by the numbers 0 … (batches read − 1) only; a number
  // missing there gives no rows.
  std::vector<SpellResult> all;
  for (int64_t i = 0; i < job.done; ++i) {
    for (int64_t m : job.misaligned) {
      if (m == i) return kResultDiffError;
    }
    auto it = job.rows.find(i);
    if (it == job.rows.end()) continue;
    for (SpellResult& r : it->second) all.push_back(std::move(r));
  }
  if (all.empty()) return kResultIsEmpty;
  auto encoded = EncodeResults(all);
  if (!encoded) return kJSONError;
  return std::move(*encoded);
}

}  // namespace

void SpellCheckProc(BatchMap batches, std::string uploadName, JobSetup setup,
                    ProgressCallback progress) {
  Job job;
  job.n = static_cast<int64_t>(batches.size());

  // Every way out reports DONE with the batches read so far, then hands the
  // job's memory back: also when a callback or the allocator throws.
  struct Completion {
    Job& job;
    BatchMap& batches;
    const ProgressCallback& progress;
    ~Completion() {
      try {
        if (progress) progress(job.done, job.n, "DONE");
      } catch (...) {
      }
      std::map<int64_t, std::vector<SpellResult>>().swap(job.rows);
      std::vector<int64_t>().swap(job.misaligned);
      BatchMap().swap(batches);
      malloc_trim(0);
    }
  } completion{job, batches, progress};

  try {
    job.dice = dice::New();
    const std::string resultPath = fileUtil::WorkFilepath(uploadName + ".tmp");
    fileUtil::RemoveFile(resultPath);
    ProgressCallback report = progress ? progress : [](int64_t, int64_t, const std::string&) {};
    std::string content;
    Result<std::unique_ptr<Speller>> speller =
        setup.makeSpeller ? setup.makeSpeller() : Fail("no speller");
    if (!speller || !*speller) {
      report(0, job.n, "START");
      content = kSpellCheckError;
    } else {
      content = runBatches(job, batches, **speller, report);
    }
    // A failed write leaves the file removed; the page then finds no result.
    (void)fileUtil::WriteFileAtomic(resultPath, content);
  } catch (...) {
    // Nothing is written: the page finds no result and says so.
  }
}

void StartSpellCheckJob(BatchMap batches, std::string uploadName, JobSetup setup,
                        ProgressCallback progress) {
  std::thread(SpellCheckProc, std::move(batches), std::move(uploadName), std::move(setup),
              std::move(progress))
      .detach();
}

}  // namespace SpellCheck
