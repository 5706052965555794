/*
 * Checks text helpers that write into fixed buffers: they cut to the capacity, end with a NUL and
 * return the length written. Other tests cover ASCII case handling and compare two ways of
 * formatting a number byte for byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"

TEST(Text, CopyCutsToCapacityAndTerminates) {
  char buf[4];
  EXPECT_EQ(CopyText(buf, sizeof buf, "abcdef"), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(CopyText(buf, sizeof buf, ""), 0u);
  EXPECT_STREQ(buf, "");
  // Fills the buffer so that the empty view has something to clear.
  std::strcpy(buf, "abc");
  EXPECT_EQ(CopyText(buf, sizeof buf, std::string_view()), 0u);  // no text, no pointer
  EXPECT_STREQ(buf, "");
}

TEST(Text, CopyMayReadFromInsideTheDestination) {
  char buf[8] = "abcdef";
  // Source and destination overlap, so the copy must not destroy bytes it has yet to read.
  CopyText(buf, sizeof buf, std::string_view(buf + 2, 3));
  EXPECT_STREQ(buf, "cde");
}

TEST(Text, FormatNeverOverruns) {
  char buf[5];
  // The full text has 9 characters; 4 fit beside the NUL.
  EXPECT_EQ(FormatText(buf, sizeof buf, "%s-%d", "abc", 12345), 4u);
  EXPECT_STREQ(buf, "abc-");
}

TEST(Text, AsciiCaseOnly) {
  // The literal is split because the hex escape would otherwise take in the e that follows.
  char s[] = "stra\xc3\x9f" "e 1a";
  AsciiUpperInPlace(s);
  EXPECT_STREQ(s, "STRA\xc3\x9f" "E 1A");
  EXPECT_TRUE(AsciiEqualNoCase("StrLen", "STRLEN"));
  EXPECT_EQ(AsciiFindNoCase("see HTTP://x", "http://"), 4u);
}

// The printf-free decimal writer gives FormatText's bytes and length for every width and
// capacity, the cut ones included.
TEST(Text, FormatDecimalEqualsFormatText) {
  const int values[] = {0, 7, 42, 99, 100, 2026, 65535, 123456789, 2147483647, -1, -42,
                        -2147483647 - 1};
  for (int value : values)
    for (int width = 0; width <= 12; ++width)
      for (size_t cap = 0; cap <= 16; ++cap) {
        SCOPED_TRACE(testing::Message() << value << " width " << width << " cap " << cap);
        char fast[16], slow[16];
        // Equal filling lets the comparison cover the whole arrays, so a byte written beyond the
        // capacity by just one function shows up.
        std::memset(fast, 'x', sizeof fast);
        std::memset(slow, 'x', sizeof slow);
        size_t n = FormatDecimal(fast, cap, value, width);
        size_t m = FormatText(slow, cap, "%0*d", width, value);
        EXPECT_EQ(n, m);
        EXPECT_EQ(std::memcmp(fast, slow, sizeof fast), 0);
      }
}
