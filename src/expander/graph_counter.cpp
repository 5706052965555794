/*
 * Turns a count into one HTML image tag per digit and appends the tags to the text already in a
 * bounded buffer.
 */
#include "expander/graph_counter.h"

#include <cstring>

#include "platform/text.h"

size_t AppendGraphicCounter(int32_t n, int32_t digitCnt, const DigitImages& images, char* out,
                            size_t cap) {
  char number[24];
  if (digitCnt == 0) {
    FormatText(number, sizeof number, "%i", n);
  } else {
    // Holds the width to 2 to 9, so digitCnt 1 shows 7 as 07; longer numbers are not cut.
    int width = digitCnt > 9 ? 9 : (digitCnt <= 2 ? 2 : digitCnt);
    FormatText(number, sizeof number, "%0*i", width, n);
  }
  // Without a NUL within cap, used equals cap and nothing is appended.
  size_t used = strnlen(out, cap);
  for (const char* c = number; *c; ++c) {
    char tag[192];
    size_t len;
    if (*c >= '0' && *c <= '9')
      len = FormatText(tag, sizeof tag, "<img src=\"%s\" alt=\"%c\">", images[*c - '0'].data(), *c);
    else
      len = FormatText(tag, sizeof tag, "%c", *c);  // the minus sign has no image
    if (used + len + 1 > cap) break;  // only whole image tags
    std::memcpy(out + used, tag, len + 1);
    used += len;
  }
  return used;
}
