#pragma once
// The text of a request body. A large body's buffer comes from the system in whole pages
// and goes straight back to it when the body is freed: from the heap, it would be kept for
// later once glibc's mmap threshold has risen to its size (the first such block freed
// raises it), so the memory of a flood of large bodies would stay with the process after
// the flood. Under AddressSanitizer the heap serves every size, so that its checks cover
// the buffers.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "system.h"

template <typename T>
struct BodyAllocator {
  using value_type = T;
  // Buffers of this size and more are had from the system.
  static constexpr size_t PAGED_FROM = 64 * 1024;

  BodyAllocator() = default;
  template <typename U>
  BodyAllocator(const BodyAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* block = Paged(n) ? AllocatePages(n * sizeof(T)) : std::malloc(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t n) {
    if (Paged(n)) FreePages(block, n * sizeof(T));
    else std::free(block);
  }

  template <typename U>
  bool operator==(const BodyAllocator<U>&) const { return true; }

 private:
  static bool Paged(size_t n) {
#if defined(__SANITIZE_ADDRESS__)
    (void)n;
    return false;
#else
    return n * sizeof(T) >= PAGED_FROM;
#endif
  }
};

using BodyText = std::basic_string<char, std::char_traits<char>, BodyAllocator<char>>;
