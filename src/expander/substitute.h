#pragma once
// The substitution loop: one forward pass over the page text that copies it into the
// output buffer with every tag replaced.
#include <string_view>

#include "expander/page_context.h"

// Empty delimiters become "%", so the loop always moves forward; the lengths are made to
// match the texts.
void NormalizeTagDelimiters(PageContext* page);

// How the substitution loop reads text with the tag delimiters start and end (not empty):
// plain(piece) for each stretch that is copied as it stands, tag(name, at) for each tag (the
// 0 to 31 characters between the delimiters; at is the offset of its start delimiter), and
// notATag(inside, at) for 32 characters or more between them, which are plain text up to
// the end delimiter; that end delimiter is then read again as a possible start.
template <typename Plain, typename Tag, typename NotATag>
void WalkTags(std::string_view text, std::string_view start, std::string_view end, Plain&& plain,
              Tag&& tag, NotATag&& notATag) {
  constexpr auto npos = std::string_view::npos;
  // Every turn moves pos forward by at least one character (the delimiters are not empty).
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t tagStart = text.find(start, pos);
    if (tagStart == npos) {
      plain(text.substr(pos));
      return;
    }
    plain(text.substr(pos, tagStart - pos));
    const size_t nameStart = tagStart + start.size();
    const size_t tagEnd = text.find(end, nameStart);
    if (tagEnd == npos) {
      plain(text.substr(tagStart));
      return;
    }
    if (tagEnd - nameStart > size_t(MAX_TAG_NAME)) {
      plain(text.substr(tagStart, start.size()));
      notATag(text.substr(nameStart, tagEnd - nameStart), tagStart);
      pos = tagEnd;
      continue;
    }
    tag(text.substr(nameStart, tagEnd - nameStart), tagStart);
    pos = tagEnd + end.size();
  }
}

// Copies text (the page up to its first NUL) into the output buffer, resolving each tag:
// 0 to 31 characters between the delimiters in use.
void SubstituteTags(PageContext* page, std::string_view text);
