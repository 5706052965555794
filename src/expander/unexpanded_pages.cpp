#include "expander/unexpanded_pages.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace {

constexpr size_t kPlaces = 1024;

// One remembered version. seq is odd while the place is written; the fields are atomics of
// their own so that a reader racing a writer reads torn values without undefined behaviour,
// and then finds seq changed and discards them.
struct Place {
  std::atomic<uint32_t> seq{0};
  std::atomic<uint64_t> device{0}, inode{0}, size{0};
  std::atomic<int64_t> mtimeNs{0}, ctimeNs{0};
  std::atomic<uint32_t> mode{0};
  std::atomic<int32_t> expandByDefault{0};
  std::atomic<bool> used{false};
};

std::array<Place, kPlaces> g_places;

Place& PlaceOf(const FileIdentity& id) {
  uint64_t h = (id.inode * 0x9E3779B97F4A7C15ull) ^ (id.device * 0xC2B2AE3D27D4EB4Full);
  return g_places[size_t(h ^ (h >> 29)) % kPlaces];
}

// On Windows a path's identity is read without opening the file and holds no file index:
// without one, two files of equal size and times could not be told apart.
bool HasFileIndex(const FileIdentity& id) { return id.device != 0 || id.inode != 0; }

}  // namespace

bool IsKnownUnexpanded(const FileVersion& version, int32_t expandByDefault) {
  const FileIdentity& id = version.identity;
  if (!HasFileIndex(id)) return false;
  Place& place = PlaceOf(id);
  const uint32_t before = place.seq.load(std::memory_order_acquire);
  if (before & 1u) return false;
  const bool same = place.used.load(std::memory_order_relaxed) &&
                    place.device.load(std::memory_order_relaxed) == id.device &&
                    place.inode.load(std::memory_order_relaxed) == id.inode &&
                    place.size.load(std::memory_order_relaxed) == id.size &&
                    place.mtimeNs.load(std::memory_order_relaxed) == id.mtimeNs &&
                    place.ctimeNs.load(std::memory_order_relaxed) == id.ctimeNs &&
                    place.mode.load(std::memory_order_relaxed) == version.mode &&
                    place.expandByDefault.load(std::memory_order_relaxed) == expandByDefault;
  std::atomic_thread_fence(std::memory_order_acquire);
  return same && place.seq.load(std::memory_order_relaxed) == before;
}

void RememberUnexpanded(const FileVersion& version, int32_t expandByDefault) {
  const FileIdentity& id = version.identity;
  if (!version.settled || !HasFileIndex(id)) return;
  Place& place = PlaceOf(id);
  uint32_t seq = place.seq.load(std::memory_order_relaxed);
  // Another thread writing this place: it may keep it (remembering is only a shortcut).
  if ((seq & 1u) || !place.seq.compare_exchange_strong(seq, seq + 1, std::memory_order_acquire))
    return;
  std::atomic_thread_fence(std::memory_order_release);
  place.used.store(true, std::memory_order_relaxed);
  place.device.store(id.device, std::memory_order_relaxed);
  place.inode.store(id.inode, std::memory_order_relaxed);
  place.size.store(id.size, std::memory_order_relaxed);
  place.mtimeNs.store(id.mtimeNs, std::memory_order_relaxed);
  place.ctimeNs.store(id.ctimeNs, std::memory_order_relaxed);
  place.mode.store(version.mode, std::memory_order_relaxed);
  place.expandByDefault.store(expandByDefault, std::memory_order_relaxed);
  place.seq.store(seq + 2, std::memory_order_release);
}
