#pragma once
// Environment strings.
#include <cstddef>

// Copies src into dst, replacing every %NAME% whose NAME is set in the environment by its
// value; other text, unknown references included, is copied as it stands. Cut to cap-1
// bytes and terminated. Returns the length written.
size_t ExpandEnvironmentRefs(const char* src, char* dst, size_t cap);
