// Output buffer: allocation, growth and appending, bounded by its size.
#include "expander/output_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"
#include "script/vblock.h"

// The tag-expanded text is cut at PAGE_OUTPUT_LIMIT (error 209): the block never grows
// beyond it and its terminator, and no text is written past it (a page file larger than
// the limit starts with a larger block, of which only the limit is used).
constexpr size_t MAX_OUTPUT_SIZE = PAGE_OUTPUT_LIMIT + 1;

static void ReportAllocationFailure(const PageContext* page, size_t size) {
  char text[32];
  FormatText(text, sizeof text, "%zu", size);
  ReportMessage(MSG_ERROR, 207,
                page->bOutputFromAllocMem ? "AllocMem(,%s,) failed." : "GlobalAlloc(,%s,) failed.",
                text, page->Where());
}

static char* AllocateBlock(PageContext* page, size_t size) {
  if (size > MAX_OUTPUT_SIZE) return nullptr;
  if (!page->bOutputFromAllocMem) return static_cast<char*>(std::malloc(size));
  if (!page->pfc->AllocMem) return nullptr;
  return static_cast<char*>(page->pfc->AllocMem(page->pfc, DWORD(size), 0));
}

bool AllocateOutputBuffer(PageContext* page, size_t size) {
  page->bOutputFromAllocMem = !page->bExecute;
  char* block = AllocateBlock(page, size);
  if (!block) {
    ReportAllocationFailure(page, size);
    return false;
  }
  // The block needs only its terminator: the text is written from the start and ended
  // with a NUL wherever it stops, and nothing reads past that NUL.
  block[0] = '\0';
  page->pOutput = block;
  page->outputSize = size;
  page->outputLength = 0;
  return true;
}

// Moves the output into a block of at least `needed` bytes. A block of AllocMem cannot be
// resized: the text is copied into a new one and the old one stays with the server.
static bool GrowOutput(PageContext* page, size_t needed) {
  if (page->bOutputCut || page->outputSize >= MAX_OUTPUT_SIZE) return false;
  size_t size = std::min(std::max(needed, page->outputSize * 2), MAX_OUTPUT_SIZE);
  char* block = nullptr;
  if (page->bOutputFromAllocMem) {
    block = AllocateBlock(page, size);
    if (block) std::memcpy(block, page->pOutput, page->outputLength + 1);
  } else {
    block = static_cast<char*>(std::realloc(page->pOutput, size));
  }
  if (!block) {
    page->bOutputCut = true;
    ReportAllocationFailure(page, size);
    return false;
  }
  page->pOutput = block;
  page->outputSize = size;
  return true;
}

size_t ReserveOutput(PageContext* page, size_t want) {
  const size_t needed = page->outputLength + want + 1;
  if (needed > page->outputSize) GrowOutput(page, needed);
  const size_t end = std::min(page->outputSize, MAX_OUTPUT_SIZE);
  return end > page->outputLength ? end - page->outputLength : 1;
}

void AppendOutput(PageContext* page, std::string_view text) {
  if (text.empty()) return;
  const size_t room = ReserveOutput(page, text.size());
  const size_t take = std::min(text.size(), room - 1);
  CopyBytes(page->pOutput + page->outputLength, text.data(), take);
  page->outputLength += take;
  page->pOutput[page->outputLength] = '\0';
  if (take < text.size() && !page->bOutputCut && page->outputLength + 1 >= MAX_OUTPUT_SIZE) {
    page->bOutputCut = true;
    ReportPageOutputCut(page->Where());
  }
}

void ReleaseOutputBuffer(PageContext* page) {
  if (!page->bOutputFromAllocMem) std::free(page->pOutput);
  page->pOutput = nullptr;
  page->outputSize = page->outputLength = 0;
}
