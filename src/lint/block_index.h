#pragma once
// FindMatchingCommand for the checker, from an index of the text's blocks made in one pass
// the first time it is asked. The interpreter walks the blocks from a search's start to
// the one it matches; the checker makes that search for every IF, WHILE and REPEAT of the
// page and of every subroutine body, which for blocks that are never closed meant reading
// to the end of the text from each of them. The index answers each search with a few
// binary searches, exactly as the walk would: the depth of every block that opens or
// closes a structure is counted once, and the block a search finds is the first one it
// looks for after its start at the depth of its start.
//
// A command-start delimiter that can overlap itself ("{{", whose blocks a walk finds
// differently from different starts) is searched as the interpreter does.
#include <array>
#include <cstdint>
#include <vector>

#include "script/exec_context.h"

class BlockIndex {
 public:
  // The searches of the interpreter's control structures.
  enum Search { ENDIF_OF_IF, ELSE_OF_IF, END_OF_WHILE, UNTIL_OF_REPEAT, SEARCHES };

  explicit BlockIndex(const ExecContext& context) : context_(context) {}

  // FindMatchingCommand(start, end, context, target, open, close) of that search
  // (ENDIF_OF_IF: "ENDIF", "IF ", "ENDIF"; ELSE_OF_IF: "ELSE", "IF ", "ENDIF";
  // END_OF_WHILE: "ENDWHILE", "WHILE", "ENDWHILE"; UNTIL_OF_REPEAT: "UNTIL", "REPEAT",
  // "UNTIL").
  const char* Find(Search search, const char* start, const char* end);

 private:
  enum Family { IF_FAMILY, WHILE_FAMILY, REPEAT_FAMILY, FAMILIES };
  struct Marked {
    uint32_t position;  // of its delimiter in the text
    uint32_t block;     // its place in blocks_
    int32_t depth;      // the family's depth before it, counted from the text's start
  };
  struct Target {
    int32_t depth;
    uint32_t marked;  // its place in the family's marked_
  };

  void Build();
  bool Examined(const Marked& m, const char* start, const char* end) const;

  const ExecContext& context_;
  bool built_ = false;
  bool indexed_ = false;  // false: the delimiter can overlap itself
  std::vector<uint32_t> blocks_;  // every command-start delimiter, in order
  std::array<std::vector<Marked>, FAMILIES> marked_;  // the blocks that open, close or are
                                                      // looked for, per family
  std::array<std::vector<Target>, SEARCHES> targets_;  // by depth, then place
};
