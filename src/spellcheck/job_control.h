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

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> aborted_{false};
  Speller* speller_ = nullptr;
  JobStatus status_;
};

}  // namespace SpellCheck
