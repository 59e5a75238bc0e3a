// The server's task queue: one thread per connection, so a long upload or a
// slow request never waits for a pool slot. Internal to the loopback server.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace http {

// shutdown() waits until every connection thread is done. When no thread can
// be had, the connection is served on the accepting thread.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  struct Counter {
    std::mutex mu;
    std::condition_variable cv;
    int active = 0;
  };
  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
};

}  // namespace http
