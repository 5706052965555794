#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"

TEST(Text, CopyCutsToCapacityAndTerminates) {
  char buf[4];
  EXPECT_EQ(CopyText(buf, sizeof buf, "abcdef"), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(CopyText(buf, sizeof buf, ""), 0u);
  EXPECT_STREQ(buf, "");
  std::strcpy(buf, "abc");
  EXPECT_EQ(CopyText(buf, sizeof buf, std::string_view()), 0u);  // no text, no pointer
  EXPECT_STREQ(buf, "");
}

TEST(Text, CopyMayReadFromInsideTheDestination) {
  char buf[8] = "abcdef";
  CopyText(buf, sizeof buf, std::string_view(buf + 2, 3));
  EXPECT_STREQ(buf, "cde");
}

TEST(Text, FormatNeverOverruns) {
  char buf[5];
  EXPECT_EQ(FormatText(buf, sizeof buf, "%s-%d", "abc", 12345), 4u);
  EXPECT_STREQ(buf, "abc-");
}

TEST(Text, AsciiCaseOnly) {
  char s[] = "stra\xc3\x9f" "e 1a";
  AsciiUpperInPlace(s);
  EXPECT_STREQ(s, "STRA\xc3\x9f" "E 1A");
  EXPECT_TRUE(AsciiEqualNoCase("StrLen", "STRLEN"));
  EXPECT_EQ(AsciiFindNoCase("see HTTP://x", "http://"), 4u);
}
