#pragma once
// Admission to the module. A call of the module runs on the thread that serves its
// connection and cannot be cut short by the host, so the number of threads inside page
// expansions is bounded, and pages that run long (or forever) must not take every one of
// them, nor may unsent answers take all memory.
//
// The gate remembers, for each page (known by its file, whatever path names it), whether
// its last run was quick (ended within QUICK_RUN) and how large its last answer was. A
// page is quick when its last run was and none of its runs in progress has lasted longer;
// a page that has not run yet is not. An expansion is refused, without calling the module:
//
//   Busy        `threads` expansions run already; or, as answers go, the answers not yet
//               sent together with those that the expansions in progress are expected to
//               make (each its page's last answer, UNKNOWN_ANSWER for a page not seen)
//               would pass `heldBytes` (unless nothing is held or expected: a page larger
//               than the limit is still served, alone);
//   PageBusy    its page is not quick and holds a quarter of the threads already;
//   Reserved    its page is not quick and three quarters are taken: the last quarter is
//               kept for quick pages;
//   MemoryFull  the answers not yet sent hold `heldBytes` or more.
//
// Every operation is a few atomic steps and, on a busy server, one look at the runs in
// progress: no lock, no allocation.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

class PageGate {
 public:
  static constexpr auto QUICK_RUN = std::chrono::seconds(1);
  // What a page not seen before is expected to hold: the module's limit of one page's
  // output.
  static constexpr size_t UNKNOWN_ANSWER = size_t(16) << 20;

  PageGate(size_t threads, size_t heldBytes);
  PageGate(const PageGate&) = delete;
  PageGate& operator=(const PageGate&) = delete;

  // An admitted expansion: holds its place until it is destroyed.
  class Pass {
   public:
    Pass() = default;
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // The size of the answer that the expansion made, remembered for its page.
    void Answered(size_t bytes);

   private:
    friend class PageGate;
    PageGate* gate_ = nullptr;
    size_t slot_ = 0;
  };

  enum class Verdict { Admitted, Busy, PageBusy, Reserved, MemoryFull };

  // A page is known by its file (device and inode), or by its path while it is missing.
  static uint64_t PageOf(uint64_t device, uint64_t inode);
  static uint64_t PageOf(std::string_view path);

  // Admits an expansion of page; *pass holds its place when admitted.
  Verdict Enter(uint64_t page, Pass* pass);

 private:
  struct Slot {
    std::atomic<uint64_t> page{0};    // 0: free
    std::atomic<int64_t> started{0};  // steady clock, milliseconds; 0 while being taken
    size_t expected = 0;              // the answer it was admitted for
    size_t answered = SIZE_MAX;       // the answer it made; SIZE_MAX: not told
  };
  // What is known of a page from its last run, by a hash of its key: a page that shares
  // its place with another is forgotten now and then.
  struct Record {
    std::atomic<uint64_t> page{0};
    std::atomic<bool> quick{false};
    std::atomic<size_t> answer{0};
  };
  static constexpr size_t RECORDS = 1024;
  struct Runs {
    size_t ofPage = 0;   // runs in progress of the page
    bool long_ = false;  // one of them has lasted longer than QUICK_RUN
  };

  Verdict Judge(uint64_t page, size_t before, int64_t now, size_t expected) const;
  Runs RunsOf(uint64_t page, int64_t now) const;
  void Leave(size_t slot);

  const size_t threads_, perPage_, reserveFrom_, heldBytes_;  // perPage_ <= reserveFrom_
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<Record[]> records_;
  std::atomic<size_t> inside_{0};
  std::atomic<size_t> expected_{0};  // the answers that the expansions in progress expect
};
