// The process-local path queues: a fixed table of mutexes, each lent to one path for as
// long as a thread waits for it or holds it.
#include "platform/path_queue.h"

#include <array>
#include <string>

namespace {

struct QueueEntry {
  std::string path;  // keeps its capacity when the entry is lent to another path
  std::mutex turn;
  int users = 0;     // threads holding or waiting for this turn
};

constexpr size_t kQueueEntries = 64;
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
thread_local int t_heldFiles = 0;

// The entry lent to path, else a free one lent to it now; null when all are in use.
// Caller holds the table's guard.
QueueEntry* EntryFor(QueueTable& table, std::string_view path) {
  QueueEntry* free = nullptr;
  for (QueueEntry& e : table.entries) {
    if (e.users > 0 && e.path == path) return &e;
    if (e.users == 0 && !free) free = &e;
  }
  if (free) free->path.assign(path);
  return free;
}

}  // namespace

std::mutex* EnterPathQueue(std::string_view path) {
  if (t_heldFiles++ > 0) return nullptr;
  QueueTable& table = Table();
  QueueEntry* entry;
  {
    std::lock_guard<std::mutex> hold(table.guard);
    entry = EntryFor(table, path);
    if (!entry) return nullptr;
    ++entry->users;
  }
  // A turn is short: spinning a little catches most hand-overs without the sleep and the
  // wake-up that a blocking lock costs the thread that hands over.
  for (int spin = 0; spin < kSpins; ++spin) {
    if (entry->turn.try_lock()) return &entry->turn;
    SpinPause();
  }
  entry->turn.lock();
  return &entry->turn;
}

void LeavePathQueue(std::mutex* queue) {
  --t_heldFiles;
  if (!queue) return;
  queue->unlock();
  QueueTable& table = Table();
  std::lock_guard<std::mutex> hold(table.guard);
  for (QueueEntry& e : table.entries)
    if (&e.turn == queue) --e.users;
}
