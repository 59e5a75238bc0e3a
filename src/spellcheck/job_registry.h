// SpellCheck::Jobs(): the process's running and finished spell-check jobs, one
// per upload name, each on a thread the registry owns and joins. Nothing of a
// job outlives StopAll(), so the program stops its jobs before the objects
// their progress callbacks reach go away.
//
// Threads: every member is safe from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "spellcheck/job_control.h"
#include "spellcheck/job_setup.h"
#include "spellcheck/progress.h"
#include "spellcheck/spell_check.h"

namespace SpellCheck {

class JobRegistry {
 public:
  ~JobRegistry();
  // Starts RunSpellCheck on a thread of its own. A job of the same upload name
  // that still runs is aborted and joined first (its DONE would otherwise
  // reach the page after the new job started). Throws std::system_error when
  // no thread can be had.
  void Start(BatchMap batches, std::string uploadName, JobSetup setup, ProgressCallback progress);
  // The status of the latest job of this upload name started in this process.
  std::optional<JobStatus> Status(const std::string& uploadName);
  // The rows of the latest job of this upload name (JobControl::Rows).
  std::optional<CheckedRows> Rows(const std::string& uploadName, size_t from, bool originals);
  // Asks the running job of this upload name to stop after its request in
  // flight; false when none runs.
  bool Cancel(const std::string& uploadName);
  // Aborts every running job and joins every job thread; when it returns no job
  // runs or calls anything. Jobs may be started again afterwards.
  void StopAll();

 private:
  struct Entry {
    std::shared_ptr<JobControl> control;
    std::shared_ptr<std::atomic<bool>> finished;
    std::thread thread;
  };
  void joinFinishedLocked();
  std::mutex startMu_;
  std::mutex mu_;
  std::map<std::string, Entry> jobs_;
};

JobRegistry& Jobs();

}  // namespace SpellCheck
