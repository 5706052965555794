#pragma once
#include <cstddef>
#include <cstdint>

uint32_t CurrentProcessId();

// Fills out with n bytes from the system's random source (not the seeded generator of
// random tags and RND). False when the source failed.
bool FillFromSystemRandom(void* out, size_t n);
