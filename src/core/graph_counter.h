#pragma once
// The graphic counter: a number as a row of digit images.
#include <array>
#include <cstddef>
#include <cstdint>

using DigitImages = std::array<std::array<char, 128>, 10>;

// Appends to the NUL-terminated text in out (capacity cap) one <img src="%s" alt="%c">
// per character of n printed in decimal: without leading zeros when digitCnt is 0, else
// zero-filled to max(2, min(digitCnt, 9)) digits. A minus sign is written as plain text.
// Cut at a whole image tag. Returns the length of out.
size_t AppendGraphicCounter(int32_t n, int32_t digitCnt, const DigitImages& images, char* out,
                            size_t cap);
