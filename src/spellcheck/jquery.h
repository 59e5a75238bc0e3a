// jqueryNumber: the JSONP callback name and the running request number that
// every speller request carries ("_callback" and "_").
//
// Exactly one JqueryNumber serves the process (SpellCheck::JQNumber()). Its two
// texts are fixed at construction, before any thread can reach them, so reading
// them needs no lock; the counter is only ever taken with one atomic
// fetch-and-add, so two jobs running at once never send the same number.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace jqueryNumber {

struct JqueryNumber {
  JqueryNumber(std::string head, std::string tail, int64_t tailNum)
      : JqCallbackHead(std::move(head)),
        JqCallbackTail(std::move(tail)),
        JqCallbackTailNum(tailNum) {}
  JqueryNumber(const JqueryNumber&) = delete;
  JqueryNumber& operator=(const JqueryNumber&) = delete;

  const std::string JqCallbackHead;        // 23 decimal digits
  const std::string JqCallbackTail;        // 13 decimal digits, ending in the counter's start
  std::atomic<int64_t> JqCallbackTailNum;  // the request counter

  // "jQuery<head>_<tail>": 43 characters, the same for every request.
  std::string GetJQCallback() const;
  // Returns the counter and leaves it one higher, as one atomic step.
  int64_t GetJQReqDummy();
};

// Draws head, tail and counter from a freshly seeded Dice.
JqueryNumber New();

}  // namespace jqueryNumber
