#pragma once
// Admission to the module. A call of the module runs on the thread that serves its
// connection and cannot be cut short by the host, so the number of threads inside page
// expansions is bounded, and pages that run long (or forever) must not take every one of
// them, nor may unsent answers take all memory. A request past a bound is answered 503 at
// once, without calling the module:
//
//   - at most `threads` expansions run at once;
//   - one page (known by its file, whatever path names it) holds at most a quarter of them;
//   - the last quarter is kept for pages whose last run ended within QUICK_RUN: once three
//     quarters are taken, a page that ran long, or has not run yet, waits;
//   - no expansion starts while the answers not yet sent hold `heldBytes` or more.
//
// Every operation is a few atomic steps: no lock, no allocation.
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

  // A page is known by its file (device and inode), or by its path while it is missing.
  static uint64_t PageOf(uint64_t device, uint64_t inode);
  static uint64_t PageOf(std::string_view path);

  // Admits an expansion of page; *pass holds its place when admitted.
  Verdict Enter(uint64_t page, Pass* pass);

 private:
  struct Slot {
    std::atomic<uint64_t> page{0};    // 0: free
    std::atomic<int64_t> started{0};  // steady clock, milliseconds
  };
  // Pages whose last run was quick, by a hash of their key; a collision forgets a page.
  static constexpr size_t QUICK_PAGES = 1024;

  size_t RunsOf(uint64_t page) const;
  void Leave(size_t slot);

  const size_t threads_, perPage_, reserveFrom_, heldBytes_;
  std::unique_ptr<Slot[]> slots_;
  std::unique_ptr<std::atomic<uint64_t>[]> quickPages_;
  std::atomic<size_t> inside_{0};
};
