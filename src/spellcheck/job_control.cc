#include "spellcheck/job_control.h"

#include <utility>

namespace SpellCheck {

void JobControl::Cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  cancelled_ = true;
  cv_.notify_all();
}

void JobControl::Abort() {
  std::lock_guard<std::mutex> lock(mu_);
  aborted_ = true;
  if (speller_) speller_->Interrupt();
  cv_.notify_all();
}

void JobControl::SleepFor(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait_for(lock, d, [this] { return Stopping(); });
}

void JobControl::Attach(Speller* speller) {
  std::lock_guard<std::mutex> lock(mu_);
  speller_ = speller;
  if (speller_ && aborted_) speller_->Interrupt();
}

JobStatus JobControl::Status() const {
  std::lock_guard<std::mutex> lock(mu_);
  return status_;
}

void JobControl::SetStatus(JobStatus s) {
  std::lock_guard<std::mutex> lock(mu_);
  status_ = std::move(s);
}

}  // namespace SpellCheck
