/*
 * Guards one job's status, rows and attached speller with a single mutex, so readers get
 * consistent copies. Stop requests set a flag and wake the sleeper, and an abort also interrupts
 * the speller.
 */
#include "spellcheck/job_control.h"

#include <utility>

#include "spellcheck/checkpoint.h"

namespace SpellCheck {

void JobControl::Cancel() {
  std::lock_guard<std::mutex> lock(mu_);
  cancelled_ = true;
  cv_.notify_all();
}

void JobControl::Abort() {
  std::lock_guard<std::mutex> lock(mu_);
  aborted_ = true;
  // Called under the lock, so Attach(nullptr) has to wait and the speller cannot be detached
  // midway through the call.
  if (speller_) speller_->Interrupt();
  cv_.notify_all();
}

void JobControl::SleepFor(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate is tested before waiting, so a stop made earlier skips the sleep, and a spurious
  // wake-up does not end it.
  cv_.wait_for(lock, d, [this] { return Stopping(); });
}

void JobControl::Attach(Speller* speller) {
  std::lock_guard<std::mutex> lock(mu_);
  speller_ = speller;
  // An abort that came before the speller was attached is passed on now.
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

void JobControl::SetRows(std::vector<std::string> batchTexts, std::vector<SpellResult> rows,
                         int64_t checkedBatches) {
  std::lock_guard<std::mutex> lock(mu_);
  texts_ = std::move(batchTexts);
  rows_ = std::move(rows);
  checkedBatches_ = checkedBatches;
}

void JobControl::AddCheckedBatch(const std::vector<SpellResult>& rows) {
  std::lock_guard<std::mutex> lock(mu_);
  rows_.insert(rows_.end(), rows.begin(), rows.end());
  ++checkedBatches_;
}

CheckedRows JobControl::Rows(size_t from, bool originals) const {
  std::lock_guard<std::mutex> lock(mu_);
  CheckedRows out;
  out.checked = static_cast<int64_t>(rows_.size());
  if (from < rows_.size())
    out.rows.assign(rows_.begin() + static_cast<ptrdiff_t>(from), rows_.end());
  if (!originals) return out;
  size_t at = rows_.size();
  for (size_t b = static_cast<size_t>(checkedBatches_); b < texts_.size(); ++b) {
    for (const std::string& caption : BatchCaptions(texts_[b])) {
      // With 10 checked rows and from = 12, the first two unchecked captions (10 and 11) are
      // counted but not returned.
      if (at++ < from) continue;
      std::string shown = EscapeCaption(caption);
      out.rows.push_back({shown, shown});
    }
  }
  return out;
}

}  // namespace SpellCheck
