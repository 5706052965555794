#include "core/graph_counter.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/text.h"

namespace {

// FormatText(tag, cap, "<img src=\"%s\" alt=\"%c\">", image, digit), built by copying.
size_t FormatImageTag(char* tag, size_t cap, const char* image, char digit) {
  if (cap == 0) return 0;
  size_t used = 0;
  auto put = [&](std::string_view s) {
    size_t n = std::min(s.size(), cap - 1 - used);
    std::memcpy(tag + used, s.data(), n);
    used += n;
  };
  put("<img src=\"");
  put(image);
  put("\" alt=\"");
  put(std::string_view(&digit, 1));
  put("\">");
  tag[used] = '\0';
  return used;
}

}  // namespace

size_t AppendGraphicCounter(int32_t n, int32_t digitCnt, const DigitImages& images, char* out,
                            size_t cap) {
  char number[24];
  if (digitCnt == 0) {
    FormatDecimal(number, sizeof number, n, 0);
  } else {
    int width = digitCnt > 9 ? 9 : (digitCnt <= 2 ? 2 : digitCnt);
    FormatDecimal(number, sizeof number, n, width);
  }
  size_t used = strnlen(out, cap);
  for (const char* c = number; *c; ++c) {
    char tag[192];
    size_t len;
    if (*c >= '0' && *c <= '9')
      len = FormatImageTag(tag, sizeof tag, images[*c - '0'].data(), *c);
    else
      len = FormatText(tag, sizeof tag, "%c", *c);  // the minus sign has no image
    if (used + len + 1 > cap) break;  // only whole image tags
    std::memcpy(out + used, tag, len + 1);
    used += len;
  }
  return used;
}
