/*
 * Builds a filter context whose memory callback records each block in a fixed table, which the
 * destructor frees.
 */
#include "server/substitute_context.h"

#include <cstdlib>

SubstituteFilterContext::SubstituteFilterContext() : context_{} {
  context_.cbSize = 44;  // the record's size on the server interface it imitates
  context_.Revision = QUIVEX_FILTER_REVISION;
  context_.fIsSecurePort = 0;
  context_.pFilterContext = nullptr;
  context_.GetServerVariable = nullptr;
  context_.AllocMem = &SubstituteFilterContext::AllocMem;
}

SubstituteFilterContext::~SubstituteFilterContext() {
  for (int i = 0; i < blockCount_; ++i) std::free(blocks_[size_t(i)]);
}

void* SubstituteFilterContext::AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  auto* self = reinterpret_cast<SubstituteFilterContext*>(pfc);
  // Checked before allocating, so no block is handed out without being recorded.
  if (self->blockCount_ >= MAX_BLOCKS) return nullptr;
  // A zero size becomes 1, so null means failure only.
  void* block = std::calloc(1, size ? size : 1);
  if (block) self->blocks_[size_t(self->blockCount_++)] = block;
  return block;
}
