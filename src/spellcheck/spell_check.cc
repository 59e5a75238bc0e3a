#include "spellcheck/spell_check.h"

#include <malloc.h>

#include <thread>
#include <utility>
#include <vector>

#include "host/file_util.h"
#include "settings.h"
#include "spellcheck/checkpoint.h"
#include "spellcheck/dice.h"
#include "spellcheck/job_control.h"
#include "spellcheck/job_registry.h"
#include "spellcheck/spell_result.h"
#include "spellcheck/speller.h"

namespace SpellCheck {

namespace {

// Empty: the job sleeps on its control, so that a stop cuts the pause short.
SleepFunction& sleeper() {
  static SleepFunction s;
  return s;
}

}  // namespace

void SetSleepForTesting(SleepFunction sleep) { sleeper() = std::move(sleep); }

namespace {

struct Job {
  dice::Dice dice;
  int64_t n = 0;
  int64_t done = 0;
  // Rows of each batch read, by batch number; a batch whose reply did not line
  // up with its captions is listed in `misaligned` instead.
  std::map<int64_t, std::vector<SpellResult>> rows;
  std::vector<int64_t> misaligned;
  // What survives the job: the rows of the leading batches that were checked.
  Checkpoint ckpt;
  std::vector<int64_t> captionsPerBatch;  // by position in the batch map
};

bool isMisaligned(const Job& job, int64_t k) {
  for (int64_t m : job.misaligned) {
    if (m == k) return true;
  }
  return false;
}

// The result list of the batches read: by the numbers 0 … (batches read − 1)
// only; a number missing there gives no rows.
std::string encodeAll(Job& job) {
  std::vector<SpellResult> all;
  for (int64_t i = 0; i < job.done; ++i) {
    if (isMisaligned(job, i)) return kResultDiffError;
    auto it = job.rows.find(i);
    if (it == job.rows.end()) continue;
    for (SpellResult& r : it->second) all.push_back(std::move(r));
  }
  if (all.empty()) return kResultIsEmpty;
  auto encoded = EncodeResults(all);
  if (!encoded) return kJSONError;
  return std::move(*encoded);
}

void publish(const Job& job, JobControl& control, const std::string& state,
             const std::string& marker) {
  JobStatus st;
  st.state = state;
  st.marker = marker;
  st.speller = job.ckpt.speller;
  st.totalBatches = job.n;
  st.totalCaptions = job.ckpt.totalCaptions;
  st.checkedBatches = job.ckpt.checkedBatches;
  st.checkedCaptions = static_cast<int64_t>(job.ckpt.rows.size());
  st.check = CheckId(job.ckpt.uploadDigest, job.ckpt.speller);
  control.SetStatus(std::move(st));
}

// Runs the batches and returns the result file's content: the list or a marker.
std::string runBatches(Job& job, const BatchMap& batches, const std::string& uploadName,
                       Speller& speller, const ProgressCallback& progress, JobControl& control) {
  progress(0, job.n, "START");
  speller.Prepare(batches);
  if (job.ckpt.checkedBatches > 0) progress(job.done, job.n, "WORKING");
  auto lastSaved = std::chrono::steady_clock::now();
  int64_t pos = -1;
  for (const auto& [k, text] : batches) {
    ++pos;
    if (pos < job.ckpt.checkedBatches) continue;  // kept from the checkpoint
    if (control.Stopping()) break;
    auto msg = speller.Check(std::string(text));
    if (control.Aborted()) break;
    if (!msg) {
      return msg.error().rfind(kUnreadableReply, 0) == 0 ? kSpellJSONError : kSpellCheckError;
    }
    std::vector<SpellResult> rows;
    if (AppendBatchRows(text, msg->OriginHTML, msg->HTML, rows)) {
      // The checked part only grows while the batches line up, so that a resume
      // never leaves a hole.
      if (pos == job.ckpt.checkedBatches && job.misaligned.empty()) {
        job.ckpt.rows.insert(job.ckpt.rows.end(), rows.begin(), rows.end());
        ++job.ckpt.checkedBatches;
        control.AddCheckedBatch(rows);
      }
      job.rows[k] = std::move(rows);
    } else {
      job.misaligned.push_back(k);
    }
    ++job.done;
    publish(job, control, "running", "");
    // A paced job has time to spare for every batch; a fast one saves once a second.
    const auto now = std::chrono::steady_clock::now();
    if (speller.Paced() || now - lastSaved >= std::chrono::seconds(1)) {
      (void)WriteCheckpoint(uploadName, job.ckpt);
      lastSaved = now;
    }
    progress(job.done, job.n, "WORKING");
    if (speller.Paced()) {
      const int64_t tenths =
          job.dice.RandNumber(settings::kPauseMinTenths, settings::kPauseMaxTenths);
      const std::chrono::milliseconds pause(tenths * 100);
      if (sleeper()) {
        sleeper()(pause);
      } else {
        control.SleepFor(pause);
      }
    }
  }
  if (control.Stopping()) return "";
  return encodeAll(job);
}

// Takes over the rows of an earlier check of the same upload, if there is one.
void resumeFrom(Job& job, const std::string& uploadName, const JobSetup& setup) {
  auto c = ReadCheckpoint(uploadName);
  // Another speller's rows would make one review of two checks.
  if (!c || setup.uploadDigest.empty() || c->uploadDigest != setup.uploadDigest ||
      c->speller != setup.spellerName || c->batchesDigest != job.ckpt.batchesDigest ||
      c->totalBatches != job.n) {
    return;
  }
  job.ckpt.checkedBatches = c->checkedBatches;
  job.ckpt.rows = std::move(c->rows);
  // The kept batches count as read, and their rows are the job's own.
  size_t row = 0;
  for (int64_t i = 0; i < job.ckpt.checkedBatches; ++i) {
    const int64_t captions = job.captionsPerBatch[static_cast<size_t>(i)];
    std::vector<SpellResult>& rows = job.rows[i];
    for (int64_t j = 0; j < captions && row < job.ckpt.rows.size(); ++j) {
      rows.push_back(job.ckpt.rows[row++]);
    }
  }
  job.done = job.ckpt.checkedBatches;
}

}  // namespace

void RunSpellCheck(BatchMap batches, std::string uploadName, JobSetup setup,
                   ProgressCallback progress, std::shared_ptr<JobControl> control) {
  if (!control) control = std::make_shared<JobControl>();
  Job job;
  job.n = static_cast<int64_t>(batches.size());

  // Every way out but an abort reports DONE with the batches read so far, then
  // hands the job's memory back: also when a callback or the allocator throws.
  struct Completion {
    Job& job;
    BatchMap& batches;
    const ProgressCallback& progress;
    const JobControl& control;
    bool reported = false;
    void Report() {
      if (reported) return;
      reported = true;
      try {
        if (progress && !control.Aborted()) progress(job.done, job.n, "DONE");
      } catch (...) {
      }
    }
    ~Completion() {
      Report();
      std::map<int64_t, std::vector<SpellResult>>().swap(job.rows);
      std::vector<int64_t>().swap(job.misaligned);
      job.ckpt = Checkpoint();
      BatchMap().swap(batches);
      malloc_trim(0);
    }
  } completion{job, batches, progress, *control};

  try {
    job.dice = dice::New();
    const std::string resultPath = fileUtil::WorkFilepath(uploadName + ".tmp");
    fileUtil::RemoveFile(resultPath);

    job.ckpt.uploadDigest = setup.uploadDigest;
    job.ckpt.batchesDigest = BatchesDigest(batches);
    job.ckpt.speller = setup.spellerName;
    job.ckpt.totalBatches = job.n;
    for (const auto& [k, text] : batches) {
      job.ckpt.texts.emplace_back(text);
      job.captionsPerBatch.push_back(static_cast<int64_t>(BatchCaptions(text).size()));
      job.ckpt.totalCaptions += job.captionsPerBatch.back();
    }
    if (setup.resume) {
      resumeFrom(job, uploadName, setup);
    } else {
      RemoveCheckpoint(uploadName);
    }
    control->SetRows(job.ckpt.texts, job.ckpt.rows, job.ckpt.checkedBatches);
    publish(job, *control, "running", "");

    ProgressCallback report = progress ? progress : [](int64_t, int64_t, const std::string&) {};
    std::string content;
    Result<std::unique_ptr<Speller>> speller =
        setup.makeSpeller ? setup.makeSpeller() : Fail("no speller");
    if (!speller || !*speller) {
      report(0, job.n, "START");
      content = kSpellCheckError;
    } else {
      control->Attach(speller->get());
      struct Detach {
        JobControl& c;
        ~Detach() { c.Attach(nullptr); }
      } detach{*control};
      content = runBatches(job, batches, uploadName, **speller, report, *control);
    }

    if (control->Aborted()) {
      // The program is going (or a new upload took over): keep what was checked
      // for a later resume and leave the rest alone.
      if (job.ckpt.checkedBatches > 0) (void)WriteCheckpoint(uploadName, job.ckpt);
      return;
    }
    if (control->Cancelled()) {
      // Review what was checked: every caption gets its row, the ones not
      // checked their own text.
      job.ckpt.state = "cancelled";
      auto encoded = EncodeResults(RowsWithOriginals(job.ckpt));
      content = encoded ? std::move(*encoded) : std::string(kJSONError);
      (void)WriteCheckpoint(uploadName, job.ckpt);
      publish(job, *control, "cancelled", "");
    } else if (content.rfind("ZARVO_", 0) == 0 && content != kResultIsEmpty) {
      // The marker stays the result; the rows checked before it live beside it.
      job.ckpt.state = "failed";
      job.ckpt.marker = content;
      (void)WriteCheckpoint(uploadName, job.ckpt);
      publish(job, *control, "failed", content);
    } else {
      // Kept, marked done, so that choosing these bytes again can open this
      // result instead of checking them again.
      job.ckpt.state = "done";
      (void)WriteCheckpoint(uploadName, job.ckpt);
      publish(job, *control, "done", content == kResultIsEmpty ? content : "");
    }
    // A failed write leaves the file removed; the page then finds no result.
    (void)fileUtil::WriteFileAtomic(resultPath, content);
    // The page can fetch the result now, while the speller is taken down (the
    // offline dictionary takes a good tenth of a second to free).
    completion.Report();
  } catch (...) {
    // Nothing is written: the page finds no result and says so.
  }
}

void SpellCheckProc(BatchMap batches, std::string uploadName, JobSetup setup,
                    ProgressCallback progress) {
  RunSpellCheck(std::move(batches), std::move(uploadName), std::move(setup), std::move(progress),
                nullptr);
}

void StartSpellCheckJob(BatchMap batches, std::string uploadName, JobSetup setup,
                        ProgressCallback progress) {
  Jobs().Start(std::move(batches), std::move(uploadName), std::move(setup), std::move(progress));
}

}  // namespace SpellCheck
