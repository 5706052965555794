#pragma once
// Resources of one script run that outlive a single statement: the live variable blocks
// (so that a pointer Value can be resolved to its entry, or found stale, from the Value
// alone) and the directory searches that scripts open. They belong to the run (ScriptRun);
// when it ends, every search the page left open is closed.
#include <array>
#include <cstdint>

#include "platform/files.h"
#include "script/vblock.h"

constexpr int MAX_OPEN_SEARCHES = 32;  // handles 1..32; 0 means no search

// The page's block and one per subroutine call in progress (the call depth is bounded,
// see script/nesting.h), with room to spare.
constexpr int MAX_LIVE_VBLOCKS = 40;

struct RunResources {
  RunResources() = default;
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  // Open directory searches by handle; searches[0] is never used.
  std::array<DirectorySearch, MAX_OPEN_SEARCHES + 1> searches;

  // Variable blocks that pointers may designate, by serial number (0: free place).
  std::array<VBlock*, MAX_LIVE_VBLOCKS> liveBlocks{};
  uint32_t lastSerial = 0;
};

// Gives vblock a fresh serial number and makes pointers into it resolvable. Returns false
// (serial 0: pointers into it never resolve) when no place is free.
bool AttachVBlock(RunResources* run, VBlock* vblock);
// Makes pointers into vblock stale; call before the block is released.
void DetachVBlock(RunResources* run, VBlock* vblock);

// Pointer Values (type 4). iValue holds a reference that names the VBlock and the slot,
// resolved through the run's live blocks, so a handler needs only the Value. A pointer
// whose variable block has been released (a subroutine's, after the call) resolves to null.
int32_t MakeVariableRef(const VBlock& vblock, int slot);
VariableEntry* ResolvePointer(const Value& pointer, const RunResources& run);

// Stores a whole typed value through a pointer: the entry's type, integer, real and text
// are replaced (the fields the new type does not use become 0, 0.0 and ""); its name and
// origin stay. Returns 0, storing nothing, when the pointer no longer resolves.
int StoreThroughPointer(const Value& pointer, const Value& value, const RunResources& run);
