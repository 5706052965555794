#pragma once
// The pseudo-random generator of random tags and RND: state = state * 214013 + 2531011,
// output bits 16..30 (0..32767). Every expansion seeds its own, and its script run goes
// on with the same sequence.
#include <cstdint>

class RandomGenerator {
 public:
  void Seed(uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_ = 1;
};
