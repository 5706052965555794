#pragma once
// Resources of one script run that outlive a single statement: the live variable blocks
// (so that a pointer Value can be resolved to its entry, or found stale, from the Value
// alone) and the directory searches that scripts open. The expander creates one per
// expansion, points ReportContext::pRun at it, and destroys it when the expansion ends,
// which closes every search the page left open.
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
// (serial 0: pointers into it never resolve) when run is null or no place is free.
bool AttachVBlock(RunResources* run, VBlock* vblock);
// Makes pointers into vblock stale; call before the block is released.
void DetachVBlock(RunResources* run, VBlock* vblock);
