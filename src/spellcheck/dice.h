// dice: the seeded pseudo-random source behind the callback names and the
// pauses between speller requests. Park–Miller "minimal standard" generator
// (multiplier 16807, modulus 2^31 - 1), stepped with Schrage's decomposition so
// no intermediate product overflows.
//
// A Dice is owned and used by one thread; it has no lock. Two Dice made within
// the same second give the same sequence (the seed is the clock's second count).
#pragma once

#include <cstdint>

namespace dice {

struct Dice {
  int64_t randM = 0;     // modulus 2^31 - 1
  int64_t randQ = 0;     // randM / randA
  int64_t randA = 0;     // multiplier
  int64_t randR = 0;     // randM % randA
  int64_t randSeed = 0;  // state, replaced by every step

  // Sets the constants and seeds with the current time in whole seconds.
  void init();
  // One step of the generator; returns the new state.
  int64_t random();
  // One step, then a number from min(a, b) to max(a, b), both included.
  int64_t RandNumber(int64_t a, int64_t b);
};

// A Dice ready for use (init has run).
Dice New();

}  // namespace dice
