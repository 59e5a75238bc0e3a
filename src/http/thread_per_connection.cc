/*
 * Runs connections on detached threads and counts the unfinished ones, so that shutdown can wait
 * for zero.
 */
#include "http/thread_per_connection.h"

#include <system_error>
#include <thread>
#include <utility>

namespace http {

void ThreadPerConnection::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(counter_->mu);
    ++counter_->active;
  }
  // A detached thread may still be unlocking mu when shutdown returns, so it shares ownership of
  // the counter.
  auto counter = counter_;
  auto run = [counter, fn = std::move(fn)] {
    fn();
    std::lock_guard lock(counter->mu);
    --counter->active;
    counter->cv.notify_all();
  };
  try {
    // Passes a copy, so run stays callable if the start fails.
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: serve it on the accepting thread
  }
}

void ThreadPerConnection::shutdown() {
  std::unique_lock lock(counter_->mu);
  counter_->cv.wait(lock, [&] { return counter_->active == 0; });
}

}  // namespace http
