/*
 * Advances one stored seed per draw and folds it into a range by remainder; init must run first,
 * because the zero defaults would divide by zero.
 */
#include "spellcheck/dice.h"

#include <algorithm>
#include <ctime>

namespace dice {

void Dice::init() {
  randM = 2147483647;
  randA = 16807;
  randQ = randM / randA;
  randR = randM % randA;
  randSeed = static_cast<int64_t>(std::time(nullptr));
}

int64_t Dice::random() {
  const int64_t s = randSeed;
  const int64_t t = randA * (s % randQ) - randR * (s / randQ);
  // Seed 127773 gives t = 0 - 2836, so the state becomes 2147480811.
  randSeed = t <= 0 ? t + randM : t;
  return randSeed;
}

int64_t Dice::RandNumber(int64_t a, int64_t b) {
  const int64_t lo = std::min(a, b);
  const int64_t hi = std::max(a, b);
  random();
  return lo + randSeed % (hi - lo + 1);
}

Dice New() {
  Dice d;
  d.init();
  return d;
}

}  // namespace dice
