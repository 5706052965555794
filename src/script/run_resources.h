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

struct RunResources {
  RunResources() = default;
  RunResources(const RunResources&) = delete;
  RunResources& operator=(const RunResources&) = delete;

  // Open directory searches by handle; searches[0] is never used.
  std::array<DirectorySearch, MAX_OPEN_SEARCHES + 1> searches;
};
