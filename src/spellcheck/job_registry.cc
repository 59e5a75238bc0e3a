#include "spellcheck/job_registry.h"

#include <utility>
#include <vector>

#include "spellcheck/checkpoint.h"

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
  // The page asks for the job's rows and counts as soon as the upload is
  // answered, which may be before the job's thread has begun: every caption
  // is there from the start, none checked yet.
  {
    std::vector<std::string> texts;
    JobStatus st;
    for (const auto& [k, text] : batches) {
      texts.emplace_back(text);
      st.totalCaptions += static_cast<int64_t>(BatchCaptions(text).size());
    }
    st.speller = setup.spellerName;
    st.totalBatches = static_cast<int64_t>(texts.size());
    st.check = CheckId(setup.uploadDigest, setup.spellerName);
    e.control->SetStatus(std::move(st));
    e.control->SetRows(std::move(texts), {}, 0);
  }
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

std::optional<CheckedRows> JobRegistry::Rows(const std::string& uploadName, size_t from,
                                             bool originals) {
  std::shared_ptr<JobControl> control;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = jobs_.find(uploadName);
    if (it == jobs_.end()) return std::nullopt;
    control = it->second.control;
  }
  // Copied outside the registry's lock: a long list holds up no other request.
  return control->Rows(from, originals);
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
