#include "script/block_match.h"

#include "script/statement.h"

const char* BlockMatchMemo::Find(const char* start, const char* end, const ExecContext& context,
                                 const char* target, const char* open, const char* close) {
  if (context.pTextStart != textStart_ || context.pTextEnd != textEnd_) {
    Clear();
    textStart_ = context.pTextStart;
    textEnd_ = context.pTextEnd;
  }
  // The place by start and target together: an IF's searches for its ENDIF and its ELSE
  // start at the same block and must not take each other's place.
  const uint64_t key = (uint64_t(reinterpret_cast<uintptr_t>(start)) << 16) ^
                       uint64_t(reinterpret_cast<uintptr_t>(target));
  Match& m = places_[size_t((key * 0x9E3779B97F4A7C15ull) >> 58)];
  if (m.start == start && m.end == end && m.target == target && m.open == open &&
      m.close == close)
    return m.found;
  const char* found = FindMatchingCommand(start, end, context, target, open, close);
  m = Match{start, end, target, open, close, found};
  return found;
}

void BlockMatchMemo::Clear() {
  places_.fill(Match{});
  textStart_ = textEnd_ = nullptr;
}
