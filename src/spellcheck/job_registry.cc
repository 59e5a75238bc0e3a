#include "spellcheck/job_registry.h"

#include <utility>
#include <vector>

namespace SpellCheck {

JobRegistry& Jobs() {
  static JobRegistry registry;
  return registry;
}

JobRegistry::~JobRegistry() { StopAll(); }

void JobRegistry::joinFinishedLocked() {
  for (auto& [name, e] : jobs_) {
    if (e.thread.joinable() && e.finished->load()) e.thread.join();
  }
}

void JobRegistry::Start(BatchMap batches, std::string uploadName, JobSetup setup,
                        ProgressCallback progress) {
  // One start at a time, so two uploads of one name cannot both find the slot free.
  std::lock_guard<std::mutex> starting(startMu_);
  std::thread old;
  {
    std::lock_guard<std::mutex> lock(mu_);
    joinFinishedLocked();
    auto it = jobs_.find(uploadName);
    if (it != jobs_.end() && it->second.thread.joinable()) {
      it->second.control->Abort();
      old = std::move(it->second.thread);
    }
  }
  if (old.joinable()) old.join();

  Entry e;
  e.control = std::make_shared<JobControl>();
  e.finished = std::make_shared<std::atomic<bool>>(false);
  e.thread = std::thread([batches = std::move(batches), uploadName, setup = std::move(setup),
                          progress = std::move(progress), control = e.control,
                          finished = e.finished]() mutable {
    RunSpellCheck(std::move(batches), uploadName, std::move(setup), std::move(progress), control);
    *finished = true;
  });
  std::lock_guard<std::mutex> lock(mu_);
  jobs_[uploadName] = std::move(e);
}

std::optional<JobStatus> JobRegistry::Status(const std::string& uploadName) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = jobs_.find(uploadName);
  if (it == jobs_.end()) return std::nullopt;
  return it->second.control->Status();
}

bool JobRegistry::Cancel(const std::string& uploadName) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = jobs_.find(uploadName);
  if (it == jobs_.end() || it->second.finished->load()) return false;
  it->second.control->Cancel();
  return true;
}

void JobRegistry::StopAll() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [name, e] : jobs_) {
      if (!e.thread.joinable()) continue;
      if (!e.finished->load()) e.control->Abort();
      threads.push_back(std::move(e.thread));
    }
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace SpellCheck
