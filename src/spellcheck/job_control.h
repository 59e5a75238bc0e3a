// SpellCheck::JobControl: the one object a running spell-check job shares with
// other threads: how far it is (for the page), and the requests to stop it.
//
// Threads: the job's thread updates the status and sleeps here; request threads
// read the status and ask for a cancel; the quitting thread aborts. Every
// member is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "spellcheck/spell_result.h"
#include "spellcheck/speller.h"

namespace SpellCheck {

struct JobStatus {
  std::string state = "running";  // "running", "done", "cancelled" or "failed"
  std::string marker;             // the result file's marker when "failed"
  std::string speller;            // "naver" or "offline"
  int64_t totalCaptions = 0;
  int64_t checkedCaptions = 0;
  int64_t totalBatches = 0;
  int64_t checkedBatches = 0;
  // Names the check: the upload's bytes and work type, and the speller
  // (CheckId, checkpoint.h); what the page keeps its edits under.
  std::string check;
};

// Rows of a job from some index on (JobControl::Rows).
struct CheckedRows {
  int64_t checked = 0;  // rows 0 … checked−1 are checked
  std::vector<SpellResult> rows;
};

class JobControl {
 public:
  // The user's stop: the job sends no further request once the one in flight
  // is answered, writes what it has and reports DONE.
  void Cancel();
  // The program's stop (quitting, or a new job for the same upload): the
  // request in flight is given up, nothing more is written but the checkpoint,
  // and nothing more is reported.
  void Abort();
  bool Cancelled() const { return cancelled_.load(); }
  bool Aborted() const { return aborted_.load(); }
  bool Stopping() const { return Cancelled() || Aborted(); }

  // Sleeps `d`, or less when a stop comes first.
  void SleepFor(std::chrono::milliseconds d);

  // The speller to interrupt on Abort while the job holds it; nullptr detaches.
  void Attach(Speller* speller);

  JobStatus Status() const;
  void SetStatus(JobStatus s);

  // The rows the page may show while the job runs. The job sets every batch's
  // text and the rows it starts with once, then adds each checked batch's rows.
  void SetRows(std::vector<std::string> batchTexts, std::vector<SpellResult> rows,
               int64_t checkedBatches);
  void AddCheckedBatch(const std::vector<SpellResult>& rows);
  // The checked rows from index `from` on; with `originals`, also a row for
  // every caption not checked yet, its own text in both members.
  CheckedRows Rows(size_t from, bool originals) const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> aborted_{false};
  Speller* speller_ = nullptr;
  JobStatus status_;
  std::vector<std::string> texts_;
  std::vector<SpellResult> rows_;
  int64_t checkedBatches_ = 0;
};

}  // namespace SpellCheck
