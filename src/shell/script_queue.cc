/*
 * Gathers scripts under one mutex and releases the whole backlog in a single Take(), while Push()
 * and SetReady() decide between them when to schedule it.
 */
#include "shell/script_queue.h"

#include <utility>

namespace shell {

ScriptQueue::ScriptQueue(Wake wake) : wake_(std::move(wake)) {}

void ScriptQueue::Push(std::string script) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    pending_.push_back(std::move(script));
    if (ready_ && !wake_outstanding_) wake = wake_outstanding_ = true;
  }
  // Called after the lock is released, so a wake function that enters the queue cannot deadlock.
  if (wake) wake_();
}

void ScriptQueue::SetReady(bool ready) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    ready_ = ready;
    if (ready_ && !pending_.empty() && !wake_outstanding_) wake = wake_outstanding_ = true;
  }
  if (wake) wake_();
}

std::deque<std::string> ScriptQueue::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  // Cleared even when nothing is handed out; otherwise scripts held during a page load would get
  // no new wake from SetReady(true).
  wake_outstanding_ = false;
  if (!ready_ || closed_) return {};
  return std::exchange(pending_, {});
}

void ScriptQueue::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  ready_ = false;
  pending_.clear();
}

}  // namespace shell
