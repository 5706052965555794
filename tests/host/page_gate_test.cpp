// The bounds on module calls: the total, a page's share, the quarter kept for quick
// pages, and the memory of unsent answers.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "held_memory.h"
#include "page_gate.h"

namespace {

using Verdict = PageGate::Verdict;

class Passes {
 public:
  explicit Passes(PageGate& gate) : gate_(gate) {}
  Verdict Enter(const char* page) {
    auto pass = std::make_unique<PageGate::Pass>();
    Verdict verdict = gate_.Enter(PageGate::PageOf(page), pass.get());
    if (verdict == Verdict::Admitted) held_.push_back(std::move(pass));
    return verdict;
  }
  void AnswerLast(size_t bytes) { held_.back()->Answered(bytes); }
  void ReleaseAll() { held_.clear(); }

 private:
  PageGate& gate_;
  std::vector<std::unique_ptr<PageGate::Pass>> held_;
};

TEST(PageGate, BoundsThreadsPerPageAndKeepsAQuarterForQuickPages) {
  PageGate gate(8, size_t(1) << 30);
  Passes passes(gate);
  {
    Passes once(gate);  // a run that ends at once: the page is known to be quick
    ASSERT_EQ(once.Enter("/quick.htm"), Verdict::Admitted);
  }
  const struct {
    const char* page;
    Verdict expected;
  } steps[] = {
      {"/a.htm", Verdict::Admitted},  {"/a.htm", Verdict::Admitted},
      {"/a.htm", Verdict::PageBusy},  // a quarter of 8, for a page not known to be quick
      {"/b.htm", Verdict::Admitted},  {"/c.htm", Verdict::Admitted},
      {"/d.htm", Verdict::Admitted},  {"/e.htm", Verdict::Admitted},  // 6 of 8 taken
      {"/f.htm", Verdict::Reserved},  // not known to be quick
      {"/quick.htm", Verdict::Admitted}, {"/quick.htm", Verdict::Admitted},
      {"/quick.htm", Verdict::Busy},  // all 8 taken
  };
  for (const auto& step : steps) EXPECT_EQ(passes.Enter(step.page), step.expected) << step.page;
  passes.ReleaseAll();
  EXPECT_EQ(passes.Enter("/a.htm"), Verdict::Admitted) << "ended passes give their places back";
  EXPECT_EQ(passes.Enter("/f.htm"), Verdict::Admitted);
  passes.ReleaseAll();
  // A quick page that many visitors ask for at once may take every place.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(passes.Enter("/quick.htm"), Verdict::Admitted) << i;
  EXPECT_EQ(passes.Enter("/quick.htm"), Verdict::Busy);
}

TEST(PageGate, APageWithALongRunIsNoLongerQuick) {
  PageGate gate(4, size_t(1) << 30);  // a quarter: 1; the reserve: the last place
  {
    Passes slow(gate);
    ASSERT_EQ(slow.Enter("/slow.htm"), Verdict::Admitted);
    std::this_thread::sleep_for(PageGate::QUICK_RUN + std::chrono::milliseconds(100));
  }
  for (const char* page : {"/quick.htm", "/busy.htm"}) {
    Passes quick(gate);
    ASSERT_EQ(quick.Enter(page), Verdict::Admitted);
  }
  Passes passes(gate);
  for (const char* page : {"/a.htm", "/b.htm", "/c.htm"})
    ASSERT_EQ(passes.Enter(page), Verdict::Admitted) << page;
  EXPECT_EQ(passes.Enter("/slow.htm"), Verdict::Reserved) << "its last run was long";
  EXPECT_EQ(passes.Enter("/quick.htm"), Verdict::Admitted);
  passes.ReleaseAll();
  // A run of a quick page that lasts: while it is in progress, the page is not quick.
  ASSERT_EQ(passes.Enter("/busy.htm"), Verdict::Admitted);
  EXPECT_EQ(passes.Enter("/busy.htm"), Verdict::Admitted) << "quick: no share of its own";
  std::this_thread::sleep_for(PageGate::QUICK_RUN + std::chrono::milliseconds(100));
  EXPECT_EQ(passes.Enter("/busy.htm"), Verdict::PageBusy);
}

TEST(PageGate, AnswersHeldAndExpectedStayWithinTheLimit) {
  constexpr size_t MiB = size_t(1) << 20;
  PageGate gate(8, 40 * MiB);
  // What each page answered last time is what its next run is expected to hold.
  for (const auto& [page, bytes] : {std::pair{"/big.htm", 15 * MiB}, {"/small.htm", 1000ul},
                                    {"/huge.htm", 50 * MiB}}) {
    Passes once(gate);
    ASSERT_EQ(once.Enter(page), Verdict::Admitted) << page;
    once.AnswerLast(bytes);
  }
  Passes passes(gate);
  EXPECT_EQ(passes.Enter("/huge.htm"), Verdict::Admitted) << "alone, even past the limit";
  passes.ReleaseAll();
  HeldBytes unsent(15 * MiB);  // one big answer waits for its slow client
  EXPECT_EQ(passes.Enter("/big.htm"), Verdict::Admitted);  // 15 held + 15 expected
  EXPECT_EQ(passes.Enter("/big.htm"), Verdict::Busy);      // + 15 more would pass 40
  EXPECT_EQ(passes.Enter("/new.htm"), Verdict::Busy) << "a page not seen may answer 16 MiB";
  EXPECT_EQ(passes.Enter("/small.htm"), Verdict::Admitted);
  passes.ReleaseAll();
  unsent.Set(40 * MiB);
  EXPECT_EQ(passes.Enter("/small.htm"), Verdict::MemoryFull);
  {
    HeldBytes other(5);
    unsent.Set(40 * MiB - 3);
    EXPECT_EQ(passes.Enter("/small.htm"), Verdict::MemoryFull) << "holders add up";
  }
  unsent.Set(0);
  EXPECT_EQ(passes.Enter("/new.htm"), Verdict::Admitted) << "held bytes are given back";
}

}  // namespace
