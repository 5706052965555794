/*
 * Keeps one atomic, process-wide byte count, to which each HeldBytes applies only the change in
 * its own share.
 */
#include "held_memory.h"

#include <atomic>

namespace {
std::atomic<size_t> g_held{0};
}

size_t HeldResponseBytes() { return g_held.load(std::memory_order_relaxed); }

void HeldBytes::Set(size_t bytes) {
  if (bytes == bytes_) return;
  if (bytes > bytes_)
    g_held.fetch_add(bytes - bytes_, std::memory_order_relaxed);
  else
    g_held.fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
  bytes_ = bytes;
}
