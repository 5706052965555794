#include "expander/page_positions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

PagePositions::PagePositions() = default;

PagePositions::~PagePositions() { std::free(owned_); }

void PagePositions::UseSource(const char* text, size_t length) {
  source_ = text;
  sourceLength_ = length;
  try {
    tags_.reserve(256);
  } catch (...) {
    // Noted as they come, or not at all (NoteTag).
  }
}

void PagePositions::OwnSource(char* text) {
  if (text != source_) return;  // only the text the places were noted in
  owned_ = text;
}

void PagePositions::AtTag(size_t sourceOffset) {
  phase_ = Phase::Tags;
  tagAt_ = sourceOffset;
}

void PagePositions::NoteTag(size_t sourceStart, size_t sourceEnd, size_t outputStart,
                            size_t outputEnd) {
  if (unnotedFrom_ != size_t(-1)) return;
  if (tags_.size() >= MAX_NOTED_TAGS) {
    unnotedFrom_ = outputStart;
    return;
  }
  try {
    tags_.push_back(NotedTag{sourceStart, sourceEnd, outputStart, outputEnd});
  } catch (...) {
    unnotedFrom_ = outputStart;  // out of memory: places after it are not known
  }
}

void PagePositions::EndTags() { phase_ = Phase::None; }

void PagePositions::AttachRun(const char* executed, size_t length, const RunPosition* position) {
  executed_ = executed;
  executedLength_ = length;
  run_ = position;
  phase_ = Phase::Run;
}

void PagePositions::DetachRun() {
  run_ = nullptr;
  phase_ = Phase::None;
}

MessagePlace PagePositions::PlaceNow() const {
  switch (phase_) {
    case Phase::Tags: return PlaceOfSource(tagAt_);
    case Phase::Run: return run_ ? PlaceOfExecuted(PagePositionOf(*run_)) : MessagePlace{};
    default: return {};
  }
}

bool PagePositions::SourceOffsetOf(size_t output, size_t* source) const {
  if (output >= unnotedFrom_) return false;
  // The last tag whose value starts at or before output.
  auto after = std::upper_bound(tags_.begin(), tags_.end(), output,
                                [](size_t o, const NotedTag& t) { return o < t.outputStart; });
  if (after == tags_.begin()) {
    *source = output;  // before the first tag the texts are alike
    return true;
  }
  const NotedTag& tag = *(after - 1);
  // Inside a tag's value: the tag's own place.
  *source = output < tag.outputEnd ? tag.sourceStart : tag.sourceEnd + (output - tag.outputEnd);
  return true;
}

MessagePlace PagePositions::PlaceOfExecuted(const char* position) const {
  if (!position || !executed_ || position < executed_ || position > executed_ + executedLength_)
    return {};
  size_t source = 0;
  if (!SourceOffsetOf(size_t(position - executed_), &source)) return {};
  return PlaceOfSource(source);
}

MessagePlace PagePositions::PlaceOfSource(size_t offset) const {
  if (!source_ || offset > sourceLength_) return {};
  MessagePlace place;
  place.iLine = 1;
  size_t lineStart = 0;
  for (const char* p = source_; (p = static_cast<const char*>(
                                     std::memchr(p, '\n', size_t(source_ + offset - p)))) != nullptr;
       ++p) {
    ++place.iLine;
    lineStart = size_t(p - source_) + 1;
  }
  place.iColumn = int(offset - lineStart) + 1;
  return place;
}
