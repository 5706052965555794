// DECODEDATE, DECODETIME and GRAPHCNT with the page configuration file as their defaults.
#include <gtest/gtest.h>

#include <string>

#include "builtins/packed_date.h"
#include "call_handler.h"
#include "default_settings.h"
#include "core/settings.h"
#include "platform/text.h"
#include "support/test_support.h"

namespace {

// 7 December 1996 (a Saturday), 13:01:46.
constexpr int32_t kDate = (16 << 9) | (12 << 5) | 7;
// Seconds are kept in units of two, so 46 is stored as 23 and fits the five low bits.
constexpr int32_t kTime = (13 << 11) | (1 << 5) | (46 / 2);
// The date fills the low 16 bits, with years counted from 1980 (16 is 1996), and the time the high
// 16. The shift stays within a positive int32_t for hours below 16; 16 << 11 would already reach
// the sign bit.
constexpr int32_t kPacked = kDate | (kTime << 16);

class DateFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are global and GraphicCounterDigitImages writes into them, so each test has to
    // begin by setting the defaults.
    UseDefaultDateAndCounterSettings();
    // Only the name matters: no test writes page.htm itself, but page.ini is looked for beside it.
    page_ = dir_ / "page.htm";
    run_ = MakeScriptRun(ScriptContext(), page_.c_str());
  }
  // May be called several times in a test: the handlers notice the new contents on the next call
  // with the same run.
  void WritePageIni(const std::string& text) { WriteFile(dir_ / "page.ini", text); }
  std::string Decode(BuiltinHandler h, int32_t packed, const std::string& format) {
    CallResult r = CallHandler(h, {IntArg(packed), StrArg(format)}, *run_);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.top.iType, VT_STRING);
    return r.Text();
  }
  std::string Counter(int32_t value, int32_t digits) {
    CallResult r = CallHandler(FnGRAPHCNT, {IntArg(value), IntArg(digits)}, *run_);
    EXPECT_EQ(r.ok, 1);
    return r.Text();
  }
  static std::string Images(const std::string& digits) {
    std::string out;
    for (char c : digits)
      out += std::string("<img src=\"/") + c + ".gif\" alt=\"" + c + "\">";
    return out;
  }

  ScratchDir dir_;
  std::string page_;
  // Declared after page_ and dir_, so it is destroyed before the path it was made from and before
  // the directory.
  std::unique_ptr<ScriptRun> run_;
};

TEST_F(DateFunctions, DecodesThePackedDateWithStrftimeConversions) {
  const std::pair<const char*, const char*> cases[] = {
      {"%d.%m.%Y", "07.12.1996"}, {"%j", "342"},         {"%a %b", "Sat Dec"},
      {"%x", "12/7/96"},          {"%X", "13:01:46"},    {"%c", "12/7/96 13:01:46"},
      {"%A %B", "Saturday December"},
  };
  // Both functions get the whole packed value and accept the same conversions, so DECODEDATE can
  // print a time and DECODETIME a date; they differ only in their default format. %j gives 342
  // because 1996 is a leap year: 335 days to the end of November and 7 more.
  for (const auto& [format, expected] : cases) {
    EXPECT_EQ(Decode(FnDECODEDATE, kPacked, format), expected) << format;
    EXPECT_EQ(Decode(FnDECODETIME, kPacked, format), expected) << format;
  }
  // %X has no leading zero on the hour.
  EXPECT_EQ(Decode(FnDECODETIME, (16 << 9) | (1 << 5) | 1 | (((9 << 11) | (5 << 5) | 3) << 16), "%X"),
            "9:05:06");
}

TEST_F(DateFunctions, EmptyFormatFallsBackToThePageThenToTheSettings) {
  EXPECT_EQ(Decode(FnDECODEDATE, kPacked, ""), "Saturday, December 07, 1996.");
  EXPECT_EQ(Decode(FnDECODETIME, kPacked, ""), "13:01:46");
  // The page's own formats now take the place of the defaults, each function using its own key.
  WritePageIni("[Log]\ncDateFormat=%Y-%m-%d\ncTimeFormat=%H.%M\n");
  EXPECT_EQ(Decode(FnDECODEDATE, kPacked, ""), "1996-12-07");
  EXPECT_EQ(Decode(FnDECODETIME, kPacked, ""), "13.01");
  EXPECT_EQ(Decode(FnDECODEDATE, kPacked, "%Y"), "1996");  // a format wins over the file
  WritePageIni("[Log]\ncDateFormat=\n");  // present but empty: an empty result
  EXPECT_EQ(Decode(FnDECODEDATE, kPacked, ""), "");
}

TEST_F(DateFunctions, InvalidPackedValuesGiveTheEmptyString) {
  const int32_t invalid[] = {
      0,                                         // month 0, day 0
      (16 << 9) | (13 << 5) | 7,                 // month 13
      (16 << 9) | (2 << 5) | 30,                 // 30 February
      kDate | ((24 << 11) << 16),                // hour 24
      kDate | ((60 << 5) << 16),                 // minute 60
      kDate | (30 << 16),                        // second field 30
  };
  // The date part is valid in the last three values, yet DECODEDATE gives nothing for them: one
  // field out of range empties the whole result.
  for (int32_t v : invalid) EXPECT_EQ(Decode(FnDECODEDATE, v, "%c"), "") << v;
  EXPECT_EQ(Decode(FnDECODEDATE, (16 << 9) | (2 << 5) | 29, "%x"), "2/29/96");  // leap year
}

TEST_F(DateFunctions, PackingDropsTheOddSecond) {
  SystemTime t{};
  t.wYear = 1996;
  t.wMonth = 12;
  t.wDay = 7;
  t.wHour = 13;
  t.wMinute = 1;
  // 47 / 2 is 23, the same field as for 46, so the packed value equals kPacked and decodes to the
  // even second.
  t.wSecond = 47;
  EXPECT_EQ(PackDateTime(t), kPacked);
  EXPECT_EQ(Decode(FnDECODETIME, PackDateTime(t), "%S"), "46");
}

TEST_F(DateFunctions, TypeErrorsTestTheFormatFirst) {
  MessageCapture messages;
  // Both arguments have the wrong type, but only the format is reported, since the handler stops
  // at the first error. The number's message needs a call whose format is a string.
  EXPECT_EQ(CallHandler(FnDECODEDATE, {StrArg("x"), IntArg(1)}, *run_).ok, 0);
  EXPECT_TRUE(messages.Has("E255 - DECODEDATE() arg 2 must be string")) << messages.All();
  EXPECT_FALSE(messages.Has("E255 - DECODEDATE() arg 1 must be integer"));
  EXPECT_EQ(CallHandler(FnDECODEDATE, {StrArg("x"), StrArg("")}, *run_).ok, 0);
  EXPECT_TRUE(messages.Has("E255 - DECODEDATE() arg 1 must be integer"));
  EXPECT_EQ(CallHandler(FnDECODETIME, {IntArg(1), IntArg(1)}, *run_).ok, 0);
  EXPECT_EQ(CallHandler(FnDECODETIME, {RealArg(1), StrArg("")}, *run_).ok, 0);
  // DECODETIME calls itself DECODEDATETIME() in its messages.
  EXPECT_TRUE(messages.Has("E255 - DECODEDATETIME() arg 2 must be string"));
  EXPECT_TRUE(messages.Has("E255 - DECODEDATETIME() arg 1 must be integer"));
  EXPECT_EQ(CallHandler(FnGRAPHCNT, {IntArg(1), StrArg("3")}, *run_).ok, 0);
  EXPECT_EQ(CallHandler(FnGRAPHCNT, {StrArg("1"), IntArg(3)}, *run_).ok, 0);
  EXPECT_TRUE(messages.Has("E255 - GRAPHCNT() arg 2 must be integer"));
  EXPECT_TRUE(messages.Has("E255 - GRAPHCNT() arg 1 must be integer"));
}

TEST_F(DateFunctions, GraphicCounterWidths) {
  EXPECT_EQ(Counter(42, 3), Images("042"));
  EXPECT_EQ(Counter(42, 0), Images("00042"));  // the DigitCnt setting
  EXPECT_EQ(Counter(7, 1), Images("07"));      // at least two digits
  EXPECT_EQ(Counter(1234567890, 12), Images("1234567890"));  // width 9, all ten digits
  EXPECT_EQ(Counter(5, 12), Images("000000005"));
  // The minus sign takes one of the three places, which leaves two digits.
  EXPECT_EQ(Counter(-5, 3), "-" + Images("05"));  // the sign as plain text
  WritePageIni("[Log]\niDigitCnt=0\n");
  // A width of 0 from the page file means no padding at all, unlike an argument of 0, which asks
  // for the configured width.
  EXPECT_EQ(Counter(5, 0), Images("5"));
  EXPECT_EQ(Counter(5, 4), Images("0005"));  // the argument wins over iDigitCnt
  WritePageIni("[Log]\niDigitCnt=-4\n");
  // A negative width is raised to the minimum of two digits.
  EXPECT_EQ(Counter(5, 0), Images("05"));
}

TEST_F(DateFunctions, GraphicCounterDigitImages) {
  CopyText(g_Settings.Digits[3], "/set/3.png");
  CopyText(g_Settings.Digits[4], "/set/4.png");
  // An entry that is present but empty still overrides the settings and leads back to the plain
  // /3.gif. The 1 therefore comes from the page file, the 3 from the built-in name, and the 4,
  // which the page file does not mention, from the settings.
  WritePageIni("[Digits]\nc3=\nc1=/page/one.gif\n");
  EXPECT_EQ(Counter(134, 3),
            "<img src=\"/page/one.gif\" alt=\"1\"><img src=\"/3.gif\" alt=\"3\">"
            "<img src=\"/set/4.png\" alt=\"4\">");
}

TEST_F(DateFunctions, LongImagePathsAreCutAtAWholeTag) {
  std::string path(120, 'p');
  WritePageIni("[Digits]\nc0=" + path + "\n");
  // Nine digits are asked for, but each tag is 10 + 120 + 10 = 140 characters and the text holds
  // at most 1023, so 7 tags (980 characters) fit.
  std::string out = Counter(0, 9);
  std::string tag = "<img src=\"" + path + "\" alt=\"0\">";
  // A remainder would mean that the output ends inside a tag.
  ASSERT_EQ(out.size() % tag.size(), 0u);
  EXPECT_EQ(out.size() / tag.size(), 1023 / tag.size());
}

}  // namespace
