/*
 * Prints a number in decimal, then turns each digit into an image tag appended to the caller's
 * text, stopping at the first piece that does not fit.
 */
#include "core/graph_counter.h"

#include <cstring>

#include "platform/text.h"

namespace {

// FormatText(tag, cap, "<img src=\"%s\" alt=\"%c\">", image, digit), built by copying.
size_t FormatImageTag(char* tag, size_t cap, const char* image, char digit) {
  TextBuilder text(tag, cap);
  text.Put("<img src=\"");
  text.Put(image);
  text.Put("\" alt=\"");
  text.Put(digit);
  text.Put("\">");
  return text.Length();
}

}  // namespace

size_t AppendGraphicCounter(int32_t n, int32_t digitCnt, const DigitImages& images, char* out,
                            size_t cap) {
  char number[24];
  if (digitCnt == 0) {
    FormatDecimal(number, sizeof number, n, 0);
  } else {
    // 7 with digitCnt 1 becomes "07".
    int width = digitCnt > 9 ? 9 : (digitCnt <= 2 ? 2 : digitCnt);
    FormatDecimal(number, sizeof number, n, width);
  }
  // Without a terminator within cap this equals cap, so nothing is appended.
  size_t used = strnlen(out, cap);
  for (const char* c = number; *c; ++c) {
    // Holds the longest tag: 127 path characters and 20 of markup and digit.
    char tag[192];
    size_t len;
    if (*c >= '0' && *c <= '9')
      len = FormatImageTag(tag, sizeof tag, images[*c - '0'].data(), *c);
    else
      len = FormatText(tag, sizeof tag, "%c", *c);  // the minus sign has no image
    if (used + len + 1 > cap) break;  // only whole image tags
    // len + 1 copies the terminator too, so out stays terminated after each piece.
    std::memcpy(out + used, tag, len + 1);
    used += len;
  }
  return used;
}
