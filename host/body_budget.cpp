#include "body_budget.h"

// more: the bytes asked for on top of own, the room the asking body holds already.
bool BodyBudget::Take(size_t more, size_t own) {
  size_t held = held_.load(std::memory_order_relaxed);
  do {
    bool alone = held == own;
    if (!alone && (held + more < held || held + more > limit_)) return false;
  } while (!held_.compare_exchange_weak(held, held + more, std::memory_order_relaxed));
  return true;
}

bool BodyBudget::Share::Reserve(BodyBudget& budget, size_t bytes) {
  if (bytes <= bytes_) return true;
  if (!budget.Take(bytes - bytes_, bytes_)) return false;
  budget_ = &budget;
  bytes_ = bytes;
  return true;
}

void BodyBudget::Share::Release() {
  if (budget_ && bytes_) budget_->Give(bytes_);
  bytes_ = 0;
}
