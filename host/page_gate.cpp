#include "page_gate.h"

#include <functional>

#include "held_memory.h"

namespace {

int64_t NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PageGate::PageGate(size_t threads, size_t heldBytes)
    : threads_(threads ? threads : 1),
      perPage_(threads_ / 4 ? threads_ / 4 : 1),
      reserveFrom_(threads_ - threads_ / 4),
      heldBytes_(heldBytes),
      slots_(std::make_unique<Slot[]>(threads_)),
      quickPages_(std::make_unique<std::atomic<uint64_t>[]>(QUICK_PAGES)) {}

PageGate::Pass::~Pass() {
  if (gate_) gate_->Leave(slot_);
}

PageGate::Runs PageGate::RunsOf(uint64_t page, int64_t now) const {
  const int64_t quick = std::chrono::milliseconds(QUICK_RUN).count();
  Runs runs;
  for (size_t i = 0; i < threads_; ++i) {
    if (slots_[i].page.load(std::memory_order_acquire) != page) continue;
    ++runs.ofPage;
    int64_t started = slots_[i].started.load(std::memory_order_relaxed);
    runs.long_ |= started != 0 && now - started > quick;
  }
  return runs;
}

uint64_t PageGate::PageOf(uint64_t device, uint64_t inode) {
  uint64_t key = inode * 0x9E3779B97F4A7C15ull ^ device;
  return key ? key : 1;  // 0 marks a free slot
}

uint64_t PageGate::PageOf(std::string_view path) {
  uint64_t key = std::hash<std::string_view>{}(path);
  return key ? key : 1;
}

PageGate::Verdict PageGate::Enter(uint64_t key, Pass* pass) {
  if (HeldResponseBytes() >= heldBytes_) return Verdict::MemoryFull;
  size_t before = inside_.fetch_add(1, std::memory_order_acq_rel);
  Verdict verdict = Verdict::Admitted;
  const int64_t now = NowMilliseconds();
  if (before >= threads_) {
    verdict = Verdict::Busy;
  } else if (before >= perPage_) {
    // Below a quarter taken, no page can hold a quarter, and the reserve is untouched:
    // only a busy server has the runs in progress to look at.
    Runs runs = RunsOf(key, now);
    bool quick =
        !runs.long_ && quickPages_[key % QUICK_PAGES].load(std::memory_order_relaxed) == key;
    if (!quick && runs.ofPage >= perPage_) verdict = Verdict::PageBusy;
    else if (!quick && before >= reserveFrom_) verdict = Verdict::Reserved;
  }
  if (verdict != Verdict::Admitted) {
    inside_.fetch_sub(1, std::memory_order_acq_rel);
    return verdict;
  }
  // A free slot exists: no more passes are out than there are slots.
  for (size_t i = before % threads_;; i = (i + 1) % threads_) {
    uint64_t expected = 0;
    if (slots_[i].page.load(std::memory_order_relaxed) != 0 ||
        !slots_[i].page.compare_exchange_strong(expected, key, std::memory_order_acq_rel))
      continue;
    slots_[i].started.store(now, std::memory_order_relaxed);
    pass->gate_ = this;
    pass->slot_ = i;
    return Verdict::Admitted;
  }
}

void PageGate::Leave(size_t slot) {
  // The slot is free once its page is 0; its start is cleared first, so that whoever takes
  // it next is never taken for a long run before it has stored its own start.
  int64_t started = slots_[slot].started.exchange(0, std::memory_order_relaxed);
  uint64_t key = slots_[slot].page.load(std::memory_order_relaxed);
  bool quick = NowMilliseconds() - started <= std::chrono::milliseconds(QUICK_RUN).count();
  std::atomic<uint64_t>& known = quickPages_[key % QUICK_PAGES];
  if (quick) {
    if (known.load(std::memory_order_relaxed) != key) known.store(key, std::memory_order_relaxed);
  } else {
    uint64_t expected = key;
    known.compare_exchange_strong(expected, 0, std::memory_order_relaxed);
  }
  slots_[slot].page.store(0, std::memory_order_release);
  inside_.fetch_sub(1, std::memory_order_acq_rel);
}
