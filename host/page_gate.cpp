/*
 * Bounds the expansions in progress with atomic counters and two fixed tables. Enter counts itself
 * in, lets Judge decide from that count, the bytes held or expected and the page's history, then
 * either backs out or claims a slot for the Pass. The Pass's destructor calls Leave, which records
 * how the run went for the next Enter and gives the place back. Slots describe running expansions
 * and records finished ones; a Pass points into its gate, so the gate must outlive it.
 */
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

// With 8 threads, a page that is not quick may hold 2, and the reserve begins at 6 taken. With 3,
// perPage_ is 1 and reserveFrom_ is 3, so Busy comes first and nothing is reserved. Zero threads
// count as one.
PageGate::PageGate(size_t threads, size_t heldBytes)
    : threads_(threads ? threads : 1),
      perPage_(threads_ / 4 ? threads_ / 4 : 1),
      reserveFrom_(threads_ - threads_ / 4),
      heldBytes_(heldBytes),
      slots_(std::make_unique<Slot[]>(threads_)),
      records_(std::make_unique<Record[]>(RECORDS)) {}

PageGate::Pass::~Pass() {
  if (gate_) gate_->Leave(slot_);
}

void PageGate::Pass::Answered(size_t bytes) {
  if (gate_) gate_->slots_[slot_].answered = bytes;
}

uint64_t PageGate::PageOf(uint64_t device, uint64_t inode) {
  uint64_t key = inode * 0x9E3779B97F4A7C15ull ^ device;
  return key ? key : 1;  // 0 marks a free slot
}

uint64_t PageGate::PageOf(std::string_view path) {
  uint64_t key = std::hash<std::string_view>{}(path);
  return key ? key : 1;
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

PageGate::Verdict PageGate::Judge(uint64_t page, size_t before, int64_t now,
                                  size_t expected) const {
  if (before >= threads_) return Verdict::Busy;
  size_t held = HeldResponseBytes() + expected_.load(std::memory_order_relaxed);
  // With a 64 MiB limit and 50 held or expected, an unseen page's 16 would make 66 and is refused.
  if (held > 0 && held + expected > heldBytes_) return Verdict::Busy;
  // Below a quarter taken, no page can hold a quarter, and the reserve is untouched:
  // only a busy server has the runs in progress to look at.
  if (before < perPage_) return Verdict::Admitted;
  const Record& record = records_[page % RECORDS];
  Runs runs = RunsOf(page, now);
  bool quick = !runs.long_ && record.page.load(std::memory_order_acquire) == page &&
               record.quick.load(std::memory_order_relaxed);
  if (!quick && runs.ofPage >= perPage_) return Verdict::PageBusy;
  if (!quick && before >= reserveFrom_) return Verdict::Reserved;
  return Verdict::Admitted;
}

PageGate::Verdict PageGate::Enter(uint64_t page, Pass* pass) {
  if (HeldResponseBytes() >= heldBytes_) return Verdict::MemoryFull;
  const Record& record = records_[page % RECORDS];
  size_t expected = record.page.load(std::memory_order_acquire) == page
                        ? record.answer.load(std::memory_order_relaxed)
                        : UNKNOWN_ANSWER;
  // Counting in before judging gives simultaneous entrants different values of before, so two
  // cannot both take the last place.
  size_t before = inside_.fetch_add(1, std::memory_order_acq_rel);
  const int64_t now = NowMilliseconds();
  Verdict verdict = Judge(page, before, now, expected);
  if (verdict != Verdict::Admitted) {
    inside_.fetch_sub(1, std::memory_order_acq_rel);
    return verdict;
  }
  expected_.fetch_add(expected, std::memory_order_relaxed);
  // A free slot exists: no more passes are out than there are slots.
  for (size_t i = before % threads_;; i = (i + 1) % threads_) {
    uint64_t free = 0;
    // The load skips taken slots without writing to them; only the compare-exchange claims one, so
    // a slot has one owner.
    if (slots_[i].page.load(std::memory_order_relaxed) != 0 ||
        !slots_[i].page.compare_exchange_strong(free, page, std::memory_order_acq_rel))
      continue;
    slots_[i].started.store(now, std::memory_order_relaxed);
    slots_[i].expected = expected;
    slots_[i].answered = SIZE_MAX;
    pass->gate_ = this;
    pass->slot_ = i;
    return Verdict::Admitted;
  }
}

void PageGate::Leave(size_t slot) {
  Slot& s = slots_[slot];
  // The slot is free once its page is 0; its start is cleared first, so that whoever takes
  // it next is never taken for a long run before it has stored its own start.
  int64_t started = s.started.exchange(0, std::memory_order_relaxed);
  uint64_t page = s.page.load(std::memory_order_relaxed);
  Record& record = records_[page % RECORDS];
  bool quick = NowMilliseconds() - started <= std::chrono::milliseconds(QUICK_RUN).count();
  bool known = record.page.load(std::memory_order_relaxed) == page;
  // A run that never called Answered keeps the page's earlier figure, or UNKNOWN_ANSWER if the
  // record belongs to another page.
  size_t answer = s.answered != SIZE_MAX ? s.answered
                  : known               ? record.answer.load(std::memory_order_relaxed)
                                        : UNKNOWN_ANSWER;
  if (!known || record.quick.load(std::memory_order_relaxed) != quick ||
      record.answer.load(std::memory_order_relaxed) != answer) {
    record.quick.store(quick, std::memory_order_relaxed);
    record.answer.store(answer, std::memory_order_relaxed);
    // The key goes in last, with release: a reader that finds this new key also sees the values
    // stored before it.
    record.page.store(page, std::memory_order_release);
  }
  expected_.fetch_sub(s.expected, std::memory_order_relaxed);
  s.page.store(0, std::memory_order_release);
  // Counted out only after the slot is free, since Enter relies on finding a free slot once
  // admitted.
  inside_.fetch_sub(1, std::memory_order_acq_rel);
}
