#include "shell/script_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace shell {
namespace {

std::vector<std::string> Drain(ScriptQueue& q) {
  auto taken = q.Take();
  return {taken.begin(), taken.end()};
}

TEST(ScriptQueueTest, HoldsScriptsBackUntilThePageIsReady) {
  int wakes = 0;
  ScriptQueue q([&] { ++wakes; });
  q.Push("a");
  q.Push("b");
  EXPECT_EQ(wakes, 0);
  EXPECT_TRUE(Drain(q).empty());

  q.SetReady(true);
  EXPECT_EQ(wakes, 1);
  q.Push("c");  // a wake is already outstanding: no second one
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"a", "b", "c"}));

  q.Push("d");  // the drain cleared the outstanding wake
  EXPECT_EQ(wakes, 2);

  q.SetReady(false);  // a new page load started: hold back again
  q.Push("e");
  EXPECT_TRUE(Drain(q).empty());
  q.SetReady(true);
  EXPECT_EQ(Drain(q), (std::vector<std::string>{"d", "e"}));
}

TEST(ScriptQueueTest, ClosedQueueDropsEverything) {
  int wakes = 0;
  ScriptQueue q([&] { ++wakes; });
  q.SetReady(true);
  q.Push("a");
  q.Close();
  q.Push("b");
  q.SetReady(true);
  EXPECT_TRUE(Drain(q).empty());
  EXPECT_EQ(wakes, 1);
}

// Scripts pushed from many threads come out in the one order in which they
// were handed over, with none lost, while the owner drains concurrently.
TEST(ScriptQueueTest, KeepsHandOverOrderAcrossThreads) {
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  ScriptQueue q([&] {
    std::lock_guard<std::mutex> lock(mu);
    woken = true;
    cv.notify_one();
  });

  constexpr int kThreads = 6;
  constexpr int kPerThread = 400;
  constexpr int kTotal = kThreads * kPerThread;

  // Each push takes the next number under one lock, so the numbers give the
  // hand-over order across threads.
  std::mutex order_mu;
  int next = 0;
  std::vector<std::thread> pushers;
  for (int t = 0; t < kThreads; ++t) {
    pushers.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        std::lock_guard<std::mutex> lock(order_mu);
        q.Push(std::to_string(next++));
      }
    });
  }
  // Become ready while the pushers run: some scripts were held back, some not.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  q.SetReady(true);

  std::vector<std::string> seen;
  while (static_cast<int>(seen.size()) < kTotal) {
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return woken; })) break;
    woken = false;
    lock.unlock();
    for (auto& s : q.Take()) seen.push_back(std::move(s));
  }
  for (auto& t : pushers) t.join();

  ASSERT_EQ(static_cast<int>(seen.size()), kTotal);
  for (int i = 0; i < kTotal; ++i) ASSERT_EQ(seen[i], std::to_string(i)) << "at " << i;
}

}  // namespace
}  // namespace shell
