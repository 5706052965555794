#include "request_memory.h"

#include <cstdlib>

void* RequestMemory::Allocate(size_t size) {
  if (size > LIMIT - total_) return nullptr;
  // Not zero-filled: a filter writes what it hands back, as it must with any server.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  try {
    blocks_.push_back(block);
  } catch (...) {
    std::free(block);
    return nullptr;
  }
  total_ += size;
  held_.Set(total_);
  return block;
}

void RequestMemory::Release() {
  for (void* block : blocks_) std::free(block);
  blocks_.clear();
  total_ = 0;
  held_.Set(0);
}
