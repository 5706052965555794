#pragma once
// The text of a request body, and where its buffer comes from. A large buffer (from
// PAGED_FROM on) comes from the system in whole pages and goes back to it when the body
// is freed; from the heap, a flood of large bodies would stay with the process after it
// had gone (glibc keeps blocks of a size once its mmap threshold has risen to it, and the
// first such block freed raises it: three floods in a row left 10, 257 and 382 MB behind).
// The last few freed, at most POOLED_BYTES of them, are kept for the next large bodies,
// since making and unmaking a mapping for every one cost a quarter of the throughput of
// 100 KB posts. Under AddressSanitizer the heap serves every buffer, so that its checks
// cover them.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

constexpr size_t PAGED_FROM = 64 * 1024;
constexpr size_t POOLED_BYTES = size_t(4) << 20;

// A block for a body buffer of bytes, null when memory is short; freed with the same size.
void* AllocateBodyBlock(size_t bytes);
void FreeBodyBlock(void* block, size_t bytes);
size_t PooledBodyBytes();  // what the blocks kept for reuse hold now

template <typename T>
struct BodyAllocator {
  using value_type = T;

  BodyAllocator() = default;
  template <typename U>
  BodyAllocator(const BodyAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* block = AllocateBodyBlock(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t n) { FreeBodyBlock(block, n * sizeof(T)); }

  template <typename U>
  bool operator==(const BodyAllocator<U>&) const { return true; }
};

using BodyText = std::basic_string<char, std::char_traits<char>, BodyAllocator<char>>;
