// Output buffer: allocation, growth and appending, bounded by its size.
#include "expander/output_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "expander/hand_over.h"
#include "expander/page_context.h"
#include "platform/text.h"
#include "script/vblock.h"

// The tag-expanded text is cut at PAGE_OUTPUT_LIMIT (error 209): the block never grows
// beyond it and its terminator, and no text is written past it.
constexpr size_t MAX_OUTPUT_SIZE = PAGE_OUTPUT_LIMIT + 1;

// A block of AllocMem has one byte more than its size, which the text never takes: the
// empty header-file path of its hand-over.
char* OutputBuffer::NewBlock(size_t size) const {
  if (size > MAX_OUTPUT_SIZE) return nullptr;
  if (source_ == Source::ProcessHeap) return static_cast<char*>(std::malloc(size));
  if (!pfc_ || !pfc_->AllocMem) return nullptr;
  return static_cast<char*>(pfc_->AllocMem(pfc_, DWORD(size + 1), 0));
}

bool OutputBuffer::Allocate(Source source, HTTP_FILTER_CONTEXT* pfc, size_t size) {
  Release();
  source_ = source;
  pfc_ = pfc;
  char* block = NewBlock(size);
  if (!block) return false;
  // The block needs only its terminator: the text is written from the start and ended
  // with a NUL wherever it stops, and nothing reads past that NUL.
  block[0] = '\0';
  text_ = block;
  size_ = size;
  length_ = 0;
  return true;
}

bool OutputBuffer::Resize(size_t size) {
  char* block = nullptr;
  if (source_ == Source::AllocMem) {
    block = NewBlock(size);
    if (block) std::memcpy(block, text_, length_ + 1);
  } else if (size <= MAX_OUTPUT_SIZE) {
    block = static_cast<char*>(std::realloc(text_, size));
  }
  if (!block) return false;
  text_ = block;
  size_ = size;
  return true;
}

char* OutputBuffer::HandOver() {
  char* block = text_;
  if (block && source_ == Source::AllocMem) EndHandOver(block + length_, "");
  text_ = nullptr;
  size_ = length_ = 0;
  return block;
}

void OutputBuffer::Release() {
  if (source_ == Source::ProcessHeap) std::free(text_);
  text_ = nullptr;
  size_ = length_ = 0;
}

static void ReportAllocationFailure(const PageContext* page, size_t size) {
  char text[32];
  FormatText(text, sizeof text, "%zu", size);
  ReportMessage(MSG_ERROR, 207,
                page->output.From() == OutputBuffer::Source::AllocMem ? "AllocMem(,%s,) failed."
                                                                      : "GlobalAlloc(,%s,) failed.",
                text, page->Where());
}

bool AllocateOutputBuffer(PageContext* page, size_t size) {
  const auto source = page->bExecute ? OutputBuffer::Source::ProcessHeap
                                     : OutputBuffer::Source::AllocMem;
  if (page->output.Allocate(source, page->pfc, size)) return true;
  ReportAllocationFailure(page, size);
  return false;
}

// Moves the output into a block of at least `needed` bytes.
static bool GrowOutput(PageContext* page, size_t needed) {
  OutputBuffer& output = page->output;
  if (output.Cut() || output.Size() >= MAX_OUTPUT_SIZE) return false;
  const size_t size = std::min(std::max(needed, output.Size() * 2), MAX_OUTPUT_SIZE);
  if (output.Resize(size)) return true;
  output.MarkCut();
  ReportAllocationFailure(page, size);
  return false;
}

size_t ReserveOutput(PageContext* page, size_t want) {
  OutputBuffer& output = page->output;
  const size_t needed = output.Length() + want + 1;
  if (needed > output.Size()) GrowOutput(page, needed);
  const size_t end = std::min(output.Size(), MAX_OUTPUT_SIZE);
  return end > output.Length() ? end - output.Length() : 1;
}

void AppendOutput(PageContext* page, std::string_view text) {
  if (text.empty()) return;
  OutputBuffer& output = page->output;
  const size_t room = ReserveOutput(page, text.size());
  const size_t take = std::min(text.size(), room - 1);
  CopyBytes(output.End(), text.data(), take);
  output.Advance(take);
  if (take < text.size() && !output.Cut() && output.Length() + 1 >= MAX_OUTPUT_SIZE) {
    output.MarkCut();
    ReportPageOutputCut(page->Where());
  }
}
