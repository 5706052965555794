// The substitution loop over the page text.
#include "expander/substitute.h"

#include <algorithm>
#include <cstring>

#include "expander/expansion_steps.h"
#include "expander/output_buffer.h"
#include "platform/text.h"

template <size_t N>
static void NormalizeDelimiter(std::array<char, N>& text, int* length) {
  if (text[0] == '\0') CopyText(text, "%");
  text[N - 1] = '\0';
  *length = int(std::strlen(text.data()));
}

void NormalizeTagDelimiters(PageContext* page) {
  NormalizeDelimiter(page->cTagStart, &page->iTagStartLen);
  NormalizeDelimiter(page->cTagEnd, &page->iTagEndLen);
}

// The replacement is written straight into the output buffer when it has room for the
// longest one; otherwise through a local buffer, so that a cut is exact.
static void AppendTagValue(PageContext* page, std::string_view name) {
  const size_t room = ReserveOutput(page, TAG_VALUE_SIZE);
  if (room >= TAG_VALUE_SIZE) {
    char* out = page->pOutput + page->outputLength;
    const size_t n = ResolveTag(page, name, out, TAG_VALUE_SIZE);
    page->outputLength += std::min(n, size_t(TAG_VALUE_SIZE - 1));
    page->pOutput[page->outputLength] = '\0';
    return;
  }
  char value[TAG_VALUE_SIZE];
  size_t n = ResolveTag(page, name, value, sizeof value);
  AppendOutput(page, std::string_view(value, std::min(n, sizeof value - 1)));
}

void SubstituteTags(PageContext* page, std::string_view text) {
  const std::string_view start(page->cTagStart.data(), size_t(page->iTagStartLen));
  const std::string_view end(page->cTagEnd.data(), size_t(page->iTagEndLen));
  constexpr auto npos = std::string_view::npos;

  // Every turn moves pos forward by at least one character (the delimiters are not empty).
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t tagStart = text.find(start, pos);
    if (tagStart == npos) {
      AppendOutput(page, text.substr(pos));
      return;
    }
    AppendOutput(page, text.substr(pos, tagStart - pos));
    const size_t nameStart = tagStart + start.size();
    const size_t tagEnd = text.find(end, nameStart);
    if (tagEnd == npos) {
      AppendOutput(page, text.substr(tagStart));
      return;
    }
    if (tagEnd - nameStart > size_t(MAX_TAG_NAME)) {
      // Too long for a tag name: plain text; its end delimiter may open the next tag.
      AppendOutput(page, text.substr(tagStart, tagEnd - tagStart));
      pos = tagEnd;
      continue;
    }
    AppendTagValue(page, text.substr(nameStart, tagEnd - nameStart));
    pos = tagEnd + end.size();
  }
}
