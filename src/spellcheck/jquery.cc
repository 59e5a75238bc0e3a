#include "spellcheck/jquery.h"

#include <utility>

#include "spellcheck/dice.h"

namespace jqueryNumber {

std::string JqueryNumber::GetJQCallback() const {
  return "jQuery" + JqCallbackHead + "_" + JqCallbackTail;
}

int64_t JqueryNumber::GetJQReqDummy() { return JqCallbackTailNum.fetch_add(1); }

JqueryNumber New() {
  dice::Dice d = dice::New();
  // The draws are made one after another in this order; each group starts with 1.
  std::string head;
  for (int i = 0; i < 4; ++i) head += std::to_string(d.RandNumber(10000, 19999));
  head += std::to_string(d.RandNumber(100, 199));
  const int64_t tailNum = d.RandNumber(1000, 9999);
  std::string tail;
  for (int i = 0; i < 3; ++i) tail += std::to_string(d.RandNumber(100, 199));
  tail += std::to_string(tailNum);
  return JqueryNumber(std::move(head), std::move(tail), tailNum);
}

}  // namespace jqueryNumber
