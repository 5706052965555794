#include "io_worker.h"

#include <chrono>

#include "run_loop.h"

void IoWorker::RunPrimary() {
  ++threads_;
  RunReportingExceptions([this] { context_.run(); });
  --threads_;
}

void IoWorker::RunHelper() {
  ++threads_;
  while (!context_.stopped()) {
    RunReportingExceptions([this] { context_.run_one_for(std::chrono::milliseconds(50)); });
    // Leave when another thread is free; the exchange keeps two helpers from both leaving
    // on the same free thread.
    int threads = threads_.load();
    if (threads - inModule_.load() >= 2 &&
        threads_.compare_exchange_strong(threads, threads - 1))
      return;
  }
  --threads_;
}

bool IoWorker::HoldsNoFreeThread() {
  uint64_t ended = moduleCallsEnded_.load();
  bool stuck = inModule_.load() >= threads_.load() && threads_.load() > 0;
  bool due = stuck && stuckAtLastLook_ && ended == endedAtLastLook_;
  stuckAtLastLook_ = stuck && !due;  // a new helper gets a full period before the next
  endedAtLastLook_ = ended;
  return due;
}
