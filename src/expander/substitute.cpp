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
    const size_t n = ResolveTag(page, name, page->output.End(), TAG_VALUE_SIZE);
    page->output.Advance(std::min(n, size_t(TAG_VALUE_SIZE - 1)));
    return;
  }
  char value[TAG_VALUE_SIZE];
  size_t n = ResolveTag(page, name, value, sizeof value);
  AppendOutput(page, std::string_view(value, std::min(n, sizeof value - 1)));
}

void SubstituteTags(PageContext* page, std::string_view text) {
  const std::string_view start(page->cTagStart.data(), size_t(page->iTagStartLen));
  const std::string_view end(page->cTagEnd.data(), size_t(page->iTagEndLen));
  auto plain = [page](std::string_view piece) { AppendOutput(page, piece); };
  auto notATag = [page](std::string_view inside, size_t) { AppendOutput(page, inside); };
  PagePositions* positions = page->positions.get();
  if (!positions) {
    WalkTags(text, start, end, plain,
             [page](std::string_view name, size_t) { AppendTagValue(page, name); }, notATag);
    return;
  }
  // Each tag noted with where it was and what it became, for the places of messages.
  positions->UseSource(text.data(), text.size());
  const size_t delimiters = start.size() + end.size();
  WalkTags(
      text, start, end, plain,
      [page, positions, delimiters](std::string_view name, size_t at) {
        positions->AtTag(at);
        const size_t before = page->output.Length();
        AppendTagValue(page, name);
        positions->NoteTag(at, at + delimiters + name.size(), before, page->output.Length());
      },
      notATag);
  positions->EndTags();
}
