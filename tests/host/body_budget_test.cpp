// The memory budget of request bodies: room taken and given back, a body alone past the
// limit, and many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "body_budget.h"

namespace {

TEST(BodyBudget, RoomIsTakenWithinTheLimitAndGivenBack) {
  BodyBudget budget(10);
  BodyBudget::Share a, b, c;
  EXPECT_TRUE(a.Reserve(budget, 4));
  EXPECT_TRUE(b.Reserve(budget, 6));
  EXPECT_EQ(budget.Held(), 10u);
  // Past the limit: refused, and nothing taken.
  EXPECT_FALSE(c.Reserve(budget, 1));
  EXPECT_EQ(c.bytes(), 0u);
  EXPECT_FALSE(a.Reserve(budget, 5));
  EXPECT_EQ(a.bytes(), 4u);
  EXPECT_EQ(budget.Held(), 10u);
  // A share never shrinks by asking for less.
  EXPECT_TRUE(a.Reserve(budget, 3));
  EXPECT_EQ(a.bytes(), 4u);
  b.Release();
  EXPECT_EQ(b.bytes(), 0u);
  EXPECT_EQ(budget.Held(), 4u);
  EXPECT_TRUE(c.Reserve(budget, 6));
  {
    BodyBudget::Share gone;
    EXPECT_FALSE(gone.Reserve(budget, 1));
    c.Release();
    EXPECT_TRUE(gone.Reserve(budget, 2));
  }
  EXPECT_EQ(budget.Held(), 4u);  // the share that ended gave its room back
}

TEST(BodyBudget, OneBodyAloneMayPassTheLimit) {
  BodyBudget budget(10);
  BodyBudget::Share big, other;
  EXPECT_TRUE(big.Reserve(budget, 25));
  EXPECT_TRUE(big.Reserve(budget, 30));  // it grows while it is alone
  EXPECT_FALSE(other.Reserve(budget, 1));
  big.Release();
  EXPECT_TRUE(other.Reserve(budget, 1));
  EXPECT_FALSE(big.Reserve(budget, 25));  // not alone any more
  EXPECT_TRUE(big.Reserve(budget, 9));
}

TEST(BodyBudget, ThreadsNeverTakeMoreThanTheLimit) {
  constexpr size_t kLimit = 1000;
  BodyBudget budget(kLimit);
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      BodyBudget::Share share;
      for (int i = 0; i < 20000; ++i) {
        size_t bytes = 1 + size_t((i * 7 + t * 13) % 300);
        if (share.Reserve(budget, bytes) && budget.Held() > kLimit) over = true;
        share.Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(over);
  EXPECT_EQ(budget.Held(), 0u);
}

}  // namespace
