#include "body_text.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <mutex>

#include "system.h"

namespace {

// Larger blocks are never asked for by a body (--max-body is at most 2 GiB).
constexpr size_t LARGEST = size_t(1) << 40;

bool Paged(size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
  return false;
#else
  return bytes >= PAGED_FROM;
#endif
}

// The size of the mapping that holds a buffer of bytes: rounded up to a quarter of its
// power of two, so that bodies of about the same size share their mappings' sizes.
size_t MappingSize(size_t bytes) {
  size_t step = std::bit_floor(bytes) / 4;
  return (bytes + step - 1) / step * step;
}

// The mappings kept for reuse.
class Pool {
 public:
  void* Take(size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count_; ++i) {
      if (kept_[i].size != size) continue;
      void* block = kept_[i].block;
      kept_[i] = kept_[--count_];
      bytes_ -= size;
      return block;
    }
    return nullptr;
  }
  bool Keep(void* block, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == kept_.size() || bytes_ + size > POOLED_BYTES) return false;
    kept_[count_++] = {block, size};
    bytes_ += size;
    return true;
  }
  size_t bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  struct Kept {
    void* block;
    size_t size;
  };
  std::mutex mutex_;
  std::array<Kept, 32> kept_{};
  size_t count_ = 0;
  size_t bytes_ = 0;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void* AllocateBodyBlock(size_t bytes) {
  if (!Paged(bytes)) return std::malloc(bytes ? bytes : 1);
  if (bytes > LARGEST) return nullptr;
  size_t size = MappingSize(bytes);
  void* block = ThePool().Take(size);
  return block ? block : AllocatePages(size);
}

void FreeBodyBlock(void* block, size_t bytes) {
  if (!Paged(bytes)) return std::free(block);
  size_t size = MappingSize(bytes);
  if (!ThePool().Keep(block, size)) FreePages(block, size);
}

size_t PooledBodyBytes() { return ThePool().bytes(); }
