#pragma once
// The memory that answers not yet sent hold, counted for the whole process: the module's
// expanded texts (AllocMem blocks of the requests in progress), the extension's bodies and
// the bytes waiting to be written to slow clients. The page gate refuses new expansions
// while the count is past its limit.
#include <cstddef>

size_t HeldResponseBytes();

// One holder's share of the count: set to what it holds now, given back when it ends.
class HeldBytes {
 public:
  HeldBytes() = default;
  explicit HeldBytes(size_t bytes) { Set(bytes); }
  ~HeldBytes() { Set(0); }
  HeldBytes(const HeldBytes&) = delete;
  HeldBytes& operator=(const HeldBytes&) = delete;

  void Set(size_t bytes);

 private:
  size_t bytes_ = 0;
};
