#pragma once
// The per-thread pseudo-random generator (RND, random tags): state = state * 214013 +
// 2531011, output bits 16..30 (0..32767). Seeded by every page expansion.
#include <cstdint>

void SeedRandom(uint32_t seed);
int NextRandom();
