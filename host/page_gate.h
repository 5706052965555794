#pragma once
// Admission to the module. A call of the module runs on the thread that serves its
// connection and cannot be cut short by the host, so the number of threads inside page
// expansions is bounded, and pages that run long (or forever) must not take every one of
// them, nor may unsent answers take all memory. A page is quick when its last run ended
// within QUICK_RUN and none of its runs in progress has lasted longer; a page that has not
// run yet is not. An expansion is refused, without calling the module, when
//
//   - `threads` expansions run already;
//   - its page is not quick and holds a quarter of them already;
//   - its page is not quick and three quarters are taken: the last quarter is kept for
//     quick pages;
//   - the answers not yet sent hold `heldBytes` or more.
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

   private:
    friend class PageGate;
    PageGate* gate_ = nullptr;
    size_t slot_ = 0;
  };

  enum class Verdict { Admitted, Busy, PageBusy, Reserved, MemoryFull };

  // A page is known by its file (device and inode, whatever path names it), or by its path
  // while it is missing.
  static uint64_t PageOf(uint64_t device, uint64_t inode);
  static uint64_t PageOf(std::string_view path);

  // Admits an expansion of page; *pass holds its place when admitted.
  Verdict Enter(uint64_t page, Pass* pass);

 private:
  struct Slot {
    std::atomic<uint64_t> page{0};    // 0: free
    std::atomic<int64_t> started{0};  // steady clock, milliseconds; 0 while being taken
  };
  struct Runs {
    size_t ofPage = 0;      // runs in progress of the page
    bool long_ = false;     // one of them has lasted longer than QUICK_RUN
  };
  // Pages whose last run was quick, by a hash of their key; a collision forgets a page.
  static constexpr size_t QUICK_PAGES = 1024;

  Runs RunsOf(uint64_t page, int64_t now) const;
  void Leave(size_t slot);

  const size_t threads_, perPage_, reserveFrom_, heldBytes_;  // perPage_ <= reserveFrom_
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<std::atomic<uint64_t>[]> quickPages_;
  std::atomic<size_t> inside_{0};
};
