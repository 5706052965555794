#pragma once
// The memory that request bodies hold, counted for the whole server: from the moment a
// body is admitted (its header read) until its request is over. A body with a
// Content-Length takes its whole length when it is admitted; a chunked body takes its
// room chunk by chunk, as its buffer grows. A body is refused room that would take the
// bodies held past the limit, unless no other body holds any (so that a --max-body above
// the limit still admits one body at a time).
#include <atomic>
#include <cstddef>

class BodyBudget {
 public:
  explicit BodyBudget(size_t limit) : limit_(limit) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  size_t limit() const { return limit_; }
  size_t Held() const { return held_.load(std::memory_order_relaxed); }

  // One body's room: taken by Reserve, given back when the share is released or ends.
  class Share {
   public:
    Share() = default;
    ~Share() { Release(); }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Makes this body's room bytes in all (never less than it has): false, with the room
    // unchanged, when the budget cannot give the rest now.
    bool Reserve(BodyBudget& budget, size_t bytes);
    void Release();
    size_t bytes() const { return bytes_; }

   private:
    BodyBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

 private:
  bool Take(size_t more, size_t own);
  void Give(size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

  const size_t limit_;
  std::atomic<size_t> held_{0};
};
