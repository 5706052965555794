#pragma once
// Where in its page file an expansion is, for the messages whose place is wanted (a host's
// listener, the debug console; MessagePlacesWanted): the tag being replaced while the tags
// are, then the command block of the statement running. The script runs over the
// tag-expanded text, whose offsets differ from the page's after every tag whose value is
// not as long as the tag: each replaced tag is noted, and a place is worked out from the
// notes and the page's text only when a message asks for it.
#include <cstddef>
#include <vector>

#include "core/report.h"
#include "script/script_run.h"

class PagePositions final : public MessageLocator {
 public:
  // Tags noted at most; past them, places after the last noted tag are not known.
  static constexpr size_t MAX_NOTED_TAGS = size_t(1) << 16;

  PagePositions();
  ~PagePositions();
  PagePositions(const PagePositions&) = delete;
  PagePositions& operator=(const PagePositions&) = delete;

  // The page's text as the expansion reads it (the control tag blanked in place); not
  // owned.
  void UseSource(const char* text, size_t length);
  // The same text, owned from now on (freed with std::free), for the places of the run.
  void OwnSource(char* text);

  // The tag at sourceOffset is being replaced.
  void AtTag(size_t sourceOffset);
  // It took source [sourceStart, sourceEnd) and became output [outputStart, outputEnd).
  void NoteTag(size_t sourceStart, size_t sourceEnd, size_t outputStart, size_t outputEnd);
  // The tags are done.
  void EndTags();

  // The script runs over executed (the tag-expanded text) from position; until DetachRun.
  void AttachRun(const char* executed, size_t length, const RunPosition* position);
  void DetachRun();

  MessagePlace PlaceNow() const override;
  // The place of a position in the tag-expanded text the script runs over.
  MessagePlace PlaceOfExecuted(const char* position) const;
  // The place of an offset in the page's text.
  MessagePlace PlaceOfSource(size_t offset) const;

 private:
  struct NotedTag {
    size_t sourceStart, sourceEnd, outputStart, outputEnd;
  };
  // The page offset of an output offset; false when it is not known.
  bool SourceOffsetOf(size_t output, size_t* source) const;

  enum class Phase { None, Tags, Run };
  Phase phase_ = Phase::None;
  const char* source_ = nullptr;
  size_t sourceLength_ = 0;
  char* owned_ = nullptr;
  size_t tagAt_ = 0;
  std::vector<NotedTag> tags_;
  size_t unnotedFrom_ = size_t(-1);  // output offset of the first tag not noted
  const char* executed_ = nullptr;
  size_t executedLength_ = 0;
  const RunPosition* run_ = nullptr;
};
