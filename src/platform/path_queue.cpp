// The process-local path queues: a fixed table of mutexes, each lent to one path for as
// long as a thread waits for it or holds it.
#include "platform/path_queue.h"
#include "platform/thread_state.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

struct PathQueueEntry {
  std::mutex turn;
  std::string path;  // keeps its capacity when the entry is lent to another path
  // Threads holding or waiting for this turn. Raised under the table's guard, lowered
  // without it once the turn is let go: an entry at 0 is free to be lent again.
  std::atomic<int> users{0};
};

namespace {

using QueueEntry = PathQueueEntry;

constexpr size_t kQueueEntries = 64;

// A turn is short: a thread that finds it taken spins this many times before it sleeps,
// which catches most hand-overs without the wake-up a sleeping thread costs the one that
// hands over.
constexpr int kSpins = 2000;

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

struct QueueTable {
  std::mutex guard;
  std::array<QueueEntry, kQueueEntries> entries;
};

QueueTable& Table() {
  static QueueTable table;
  return table;
}

// The files this thread holds through LockedUpdate, queued or not.
QUIVEX_THREAD_LOCAL int t_heldFiles = 0;

// The entry lent to path, else a free one lent to it now; null when all are in use.
// Caller holds the table's guard.
QueueEntry* EntryFor(QueueTable& table, std::string_view path) {
  QueueEntry* free = nullptr;
  for (QueueEntry& e : table.entries) {
    const int users = e.users.load(std::memory_order_acquire);
    if (users > 0 && e.path == path) return &e;
    if (users == 0 && !free) free = &e;
  }
  if (free) free->path.assign(path);
  return free;
}

}  // namespace

PathQueueEntry* EnterPathQueue(std::string_view path) {
  if (t_heldFiles++ > 0) return nullptr;
  QueueTable& table = Table();
  QueueEntry* entry;
  {
    std::lock_guard<std::mutex> hold(table.guard);
    entry = EntryFor(table, path);
    if (!entry) return nullptr;
    entry->users.fetch_add(1, std::memory_order_relaxed);
  }
  for (int spin = 0; spin < kSpins; ++spin) {
    if (entry->turn.try_lock()) return entry;
    SpinPause();
  }
  entry->turn.lock();
  return entry;
}

void LeavePathQueue(PathQueueEntry* turn) {
  --t_heldFiles;
  if (!turn) return;
  turn->turn.unlock();
  turn->users.fetch_sub(1, std::memory_order_release);
}
