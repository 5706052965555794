// ReportMessage: the sink order, the error file's sections and keys, the console and
// event texts, and the size limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ini.h"
#include "server/report.h"
#include "server/report_text.h"
#include "support/test_support.h"

namespace {

std::string Console(uint32_t kind, int id, const std::string& format, const char* arg) {
  char out[REPORT_TEXT_SIZE];
  ComposeConsoleText(out, sizeof out, kind, id, format.c_str(), arg);
  return out;
}

std::string Event(const std::string& format, const char* arg, const char* context) {
  char out[REPORT_TEXT_SIZE];
  ComposeEventText(out, sizeof out, format.c_str(), arg, context);
  return out;
}

std::string Key(uint32_t kind, int id) {
  char out[REPORT_KEY_SIZE];
  ComposeErrorFileKey(out, sizeof out, kind, id);
  return out;
}

TEST(ReportText, KeysHaveTheKindLetterAndAtLeastThreeDigits) {
  EXPECT_EQ(Key(MSG_ERROR, 7), "E007");
  EXPECT_EQ(Key(MSG_ERROR, 1234), "E1234");
  EXPECT_EQ(Key(MSG_WARNING, 106), "W106");
  EXPECT_EQ(Key(MSG_INFORMATION, 0), "I000");
  EXPECT_EQ(Key(8, 5), "U005");
  EXPECT_EQ(Key(0x10001, 5), "E005");  // the low 16 bits choose the letter
}

TEST(ReportText, ConsoleText) {
  EXPECT_EQ(Console(MSG_ERROR, 203, "Failed opening '%s' in Quivexpand()", "/w/a.htm"),
            "\n***E203 - Failed opening '/w/a.htm' in Quivexpand()");
  EXPECT_EQ(Console(8, 1, "odd", nullptr), "\n***U001 - odd");
  // The argument is text, never a format: its '%s' stays as it is.
  EXPECT_EQ(Console(MSG_WARNING, 106, "Tag %s is unknown", "%s%n"),
            "\n***W106 - Tag %s%n is unknown");
}

TEST(ReportText, EventTextShowsTheContextLiterally) {
  EXPECT_EQ(Event("%s - ReadFile() failed.", "/web/100%.htm", "/web/100%.htm"),
            "\r\n/web/100%.htm:\r\n/web/100%.htm - ReadFile() failed.");
  EXPECT_EQ(Event("RegOpenKeyEx(W3SVC) failed", nullptr, nullptr),
            "\r\nRegOpenKeyEx(W3SVC) failed");
  EXPECT_EQ(Event("%s", "x", "D:\\WEB\\%s%d.HTM"), "\r\nD:\\WEB\\%s%d.HTM:\r\nx");
}

TEST(ReportText, FormatFillingRules) {
  char out[64];
  FillMessageFormat(out, sizeof out, "100%% of %s, then %s and %d", "a");
  EXPECT_STREQ(out, "100% of a, then %s and %d");
  FillMessageFormat(out, sizeof out, "trailing %", nullptr);
  EXPECT_STREQ(out, "trailing %");
}

TEST(ReportText, LongTextsAreCutToTheirLimits) {
  const std::string longFormat(2000, 'f');
  const std::string longArg(5000, 'a');
  // Composite format: 255 characters before the argument is filled in.
  std::string console = Console(MSG_ERROR, 1, longFormat, nullptr);
  EXPECT_EQ(console.size(), 255u);
  // Final text: 1023 characters.
  console = Console(MSG_ERROR, 1, "%s", longArg.c_str());
  EXPECT_EQ(console.size(), 1023u);
  EXPECT_EQ(console.substr(0, 14), "\n***E001 - aaa");
  std::string event = Event("%s", longArg.c_str(), std::string(400, 'c').c_str());
  EXPECT_EQ(event.size(), 255u);  // the context alone fills the composite
  event = Event("%s", longArg.c_str(), "ctx");
  EXPECT_EQ(event.size(), 1023u);
}

TEST(ReportText, SocketErrorTexts) {
  EXPECT_STREQ(SocketErrorText(10050), "Network subsystem failure.");
  EXPECT_STREQ(SocketErrorText(11001), "Authoritative Answer Host not found.");
  EXPECT_STREQ(SocketErrorText(11004), "Valid name, no data record of requested type.");
  EXPECT_STREQ(SocketErrorText(10004),
               "The (blocking) call was canceled via WSACancelBlockingCall.");
  EXPECT_STREQ(SocketErrorText(0), "Unspecified WinSock error.");
  EXPECT_STREQ(SocketErrorText(11005), "Unspecified WinSock error.");
}

TEST(ReportMessage, WithoutAnySinkNothingHappens) {
  ASSERT_FALSE(g_Diagnostics.bDebugMode);
  g_Diagnostics.hEventSource = nullptr;
  ReportMessage(MSG_ERROR, 999, "%s", "dropped", "ctx", nullptr, 0);
  SUCCEED();
}

TEST(ReportMessage, ErrorFileTakesPrecedenceOverTheConsole) {
  ScratchDir dir;
  MessageCapture console;  // debug mode on
  const std::string err = dir / "page.err";
  ReportMessage(MSG_ERROR, 203, "Failed opening '%s' in Quivexpand()", "/w/a.htm", "/w/a.htm",
                err.c_str(), 57);
  EXPECT_TRUE(console.Messages().empty()) << console.All();
  char value[256];
  IniReadString("57", "E203", "", value, sizeof value, err.c_str());
  EXPECT_STREQ(value, "Failed opening '/w/a.htm' in Quivexpand()");

  // The same kind and id again in the same section: the second text is kept.
  ReportMessage(MSG_ERROR, 203, "second %s", "time", nullptr, err.c_str(), 57);
  IniReadString("57", "E203", "", value, sizeof value, err.c_str());
  EXPECT_STREQ(value, "second time");
  // Another kind with the same id is another key; another visit another section.
  ReportMessage(8, 203, "unspecified", nullptr, nullptr, err.c_str(), 58);
  IniReadString("58", "U203", "", value, sizeof value, err.c_str());
  EXPECT_STREQ(value, "unspecified");
}

// Regression: the error file grew without end, and each message rewrote the whole file.
// It is bounded by the page's log size limit as the access log is: past it, the file
// starts anew with information 10 (a file of exactly the limit is kept).
TEST(ReportMessage, ErrorFileIsZappedPastThePagesLogLimit) {
  struct Case {
    size_t size;  // of the error file before the message
    int limitKb;
    bool zapped;
  };
  for (const Case& c : {Case{1025, 1, true}, Case{1024, 1, false}, Case{1 << 20, 0, false}}) {
    SCOPED_TRACE(c.size);
    ScratchDir dir;
    const std::string err = dir / "page.err";
    const std::string before = "[6]\nW106=" + std::string(c.size - 10, 'x') + "\n";
    ASSERT_EQ(before.size(), c.size);
    WriteFile(err, before);
    ReportMessage(MSG_ERROR, 203, "Failed opening '%s' in Quivexpand()", "/w/a.htm", "/w/a.htm",
                  err.c_str(), 7, c.limitKb);
    const std::string added = "[7]\nE203=Failed opening '/w/a.htm' in Quivexpand()\n";
    const std::string zapped = "[7]\nI010=The error file " + err +
                               " has grown over the allowed size of 1 kilobyte(s), and has "
                               "been zapped\nE203=Failed opening '/w/a.htm' in Quivexpand()\n";
    EXPECT_EQ(ReadFile(err), c.zapped ? zapped : before + added);
  }
}

TEST(ReportMessage, ConsoleWithoutErrorFile) {
  MessageCapture console;
  ReportMessage(MSG_WARNING, 204, "File %s is too large.", "/w/big.htm", "/w/big.htm", nullptr, 0);
  EXPECT_EQ(console.All(), "\n***W204 - File /w/big.htm is too large.");
}

}  // namespace
