// The per-thread pseudo-random generator: a linear congruential generator whose output is
// bits 16..30 of the state. Every page expansion reseeds it.
#include "core/random.h"

namespace {
thread_local uint32_t g_randomState = 1;
}

void SeedRandom(uint32_t seed) { g_randomState = seed; }

int NextRandom() {
  g_randomState = g_randomState * 214013u + 2531011u;
  return int((g_randomState >> 16) & 0x7FFF);
}
