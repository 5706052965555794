// Where body buffers come from: small ones from the heap, large ones from pages that go
// back to the system when freed, but for a few kept, within their bound, for reuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "body_text.h"

namespace {

TEST(BodyText, BuffersHoldWhatIsWrittenAtEverySize) {
  for (size_t size : {size_t(1), size_t(100), PAGED_FROM - 1, PAGED_FROM, size_t(100000),
                      size_t(3) << 20}) {
    BodyText body(size, 'x');
    body.back() = 'y';
    body += "tail";
    EXPECT_EQ(body.size(), size + 4);
    EXPECT_EQ(body.compare(size - 1, 5, "ytail"), 0) << size;
    BodyText moved = std::move(body);
    EXPECT_EQ(moved.size(), size + 4);
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(BodyText, LargeBuffersGoBackToTheSystemButForABoundedFew) {
  constexpr size_t kBody = 1 << 20;
  constexpr int kBodies = 64;
  // A heap that had seen a block this large freed would keep the next ones.
  {
    volatile char* large = static_cast<volatile char*>(std::malloc(4 * kBody));
    ASSERT_NE(large, nullptr);
    large[0] = 1;
    std::free(const_cast<char*>(large));
  }
  const long before = ResidentKilobytes();
  {
    std::vector<BodyText> bodies;
    for (int i = 0; i < kBodies; ++i) bodies.emplace_back(kBody, char('a' + i % 26));
    EXPECT_GT(ResidentKilobytes() - before, long(kBodies * kBody / 1024) * 9 / 10);
  }
  EXPECT_LE(PooledBodyBytes(), POOLED_BYTES);
  EXPECT_GT(PooledBodyBytes(), 0u);
  const long after = ResidentKilobytes();
  EXPECT_LT(after - before, long(POOLED_BYTES / 1024) + 2048) << before << " kB -> " << after;
}

TEST(BodyText, AFreedLargeBlockServesTheNextOfItsSize) {
  void* first = AllocateBodyBlock(100000);
  ASSERT_NE(first, nullptr);
  std::memset(first, 1, 100000);
  const size_t pooled = PooledBodyBytes();
  FreeBodyBlock(first, 100000);
  EXPECT_GT(PooledBodyBytes(), pooled);
  // About the same size shares the mapping's size.
  void* next = AllocateBodyBlock(100500);
  EXPECT_EQ(next, first);
  EXPECT_EQ(PooledBodyBytes(), pooled);
  FreeBodyBlock(next, 100500);
}
#endif

}  // namespace
