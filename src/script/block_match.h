#pragma once
// A run's memory of the blocks that close others (ENDIF, ELSE, ENDWHILE, UNTIL) in the
// page's text, for the interpreter's control structures.
#include <array>
#include <cstddef>
#include <cstdint>

#include "script/exec_context.h"

// What FindMatchingCommand found in one text during a run, so that a loop's passes over
// the same blocks do not search again (the text does not change during a run, and the
// search reports nothing). Direct-mapped by the search's start and target: a search that
// meets another one's place searches and takes the place.
class BlockMatchMemo {
 public:
  // FindMatchingCommand(start, end, context, target, open, close), from memory when the
  // same search in the same text was made before.
  const char* Find(const char* start, const char* end, const ExecContext& context,
                   const char* target, const char* open, const char* close);
  void Clear();

 private:
  struct Match {
    const char* start = nullptr;  // null: a free place
    const char* end;
    const char* target;
    const char* open;
    const char* close;
    const char* found;
  };
  static constexpr size_t PLACES = 64;  // the hash in Find takes its top 6 bits
  const char* textStart_ = nullptr;
  const char* textEnd_ = nullptr;
  std::array<Match, PLACES> places_{};
};
