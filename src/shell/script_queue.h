// The queue behind shell::Eval: script texts handed over from any thread are
// kept in one FIFO and taken out on the main loop, in the order handed over,
// once the page is ready for them.
//
// Threads: Push() may be called from any thread. SetReady() and Take() belong
// to the thread that evaluates the scripts (the GTK main loop). The wake
// function runs on the pushing thread and must only schedule a later Take()
// (g_idle_add does); it is called at most once per Take() cycle, so a burst of
// pushes costs one main-loop wake-up.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace shell {

class ScriptQueue {
 public:
  using Wake = std::function<void()>;
  explicit ScriptQueue(Wake wake);

  ScriptQueue(const ScriptQueue&) = delete;
  ScriptQueue& operator=(const ScriptQueue&) = delete;

  // Appends a script; wakes the owner when the page is ready and no wake is
  // outstanding.
  void Push(std::string script);
  // The page has (or no longer has) finished loading. While not ready, scripts
  // are held back; becoming ready wakes the owner if anything is waiting.
  void SetReady(bool ready);
  // Everything pending, oldest first, when ready; nothing otherwise. Clears the
  // outstanding wake, so the next Push wakes again.
  std::deque<std::string> Take();
  // Drops everything pending and refuses later pushes (the page is gone).
  void Close();

 private:
  Wake wake_;
  std::mutex mu_;
  std::deque<std::string> pending_;
  bool ready_ = false;
  bool wake_outstanding_ = false;
  bool closed_ = false;
};

}  // namespace shell
