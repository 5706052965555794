#pragma once
// AllocMem's blocks of one request, freed together when the request is over.
#include <cstddef>
#include <vector>

#include "held_memory.h"

class RequestMemory {
 public:
  RequestMemory() = default;
  ~RequestMemory() { Release(); }
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;

  // A zero-filled block, or null beyond the per-request limit or when memory is short.
  void* Allocate(size_t size);
  void Release();
  size_t total() const { return total_; }

  static constexpr size_t LIMIT = size_t(1) << 30;  // what one request may hold at once

 private:
  std::vector<void*> blocks_;
  size_t total_ = 0;
  HeldBytes held_;  // total_, in the count of memory held by unsent answers
};
