#pragma once
// An I/O thread of quivex serve: an io_context that owns the connections handed to it, run
// by one thread. The module is called on that thread too (no hand-off costs a wake-up), so
// a page that runs for long, or forever by design, would hold every other connection of the
// context. The watch (HttpServer) notices a context whose every thread has been inside the
// module since its last look and gives it a helper thread; a helper leaves once another
// thread of its context is free again.
#include <utility>  // Asio 1.74 under C++20 uses std::exchange without including it
#include <boost/asio.hpp>

#include <atomic>
#include <cstdint>

class IoWorker {
 public:
  IoWorker() = default;
  IoWorker(const IoWorker&) = delete;
  IoWorker& operator=(const IoWorker&) = delete;

  boost::asio::io_context& context() { return context_; }

  // The context's first thread: runs until the context is stopped or out of work.
  void RunPrimary();
  // A helper thread: runs while no other thread of the context is free.
  void RunHelper();

  // Around every call into the module made by a handler of this context.
  class ModuleCall {
   public:
    explicit ModuleCall(IoWorker& worker) : worker_(worker) { ++worker_.inModule_; }
    ~ModuleCall() {
      --worker_.inModule_;
      ++worker_.moduleCallsEnded_;
    }
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;

   private:
    IoWorker& worker_;
  };

  // Called by the watch at a steady pace: true when every thread of the context has been
  // inside one module call since the previous look (none ended), so a helper is due.
  bool HoldsNoFreeThread();
  int CallsInProgress() const { return inModule_.load(); }

  void ReleaseWork() { guard_.reset(); }  // the runs end once the connections are gone
  void Stop() { context_.stop(); }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{
      context_.get_executor()};
  std::atomic<int> threads_{0};   // threads running the context
  std::atomic<int> inModule_{0};  // of them, inside a module call
  std::atomic<uint64_t> moduleCallsEnded_{0};
  uint64_t endedAtLastLook_ = 0;  // the watch's own
  bool stuckAtLastLook_ = false;  // the watch's own
};
