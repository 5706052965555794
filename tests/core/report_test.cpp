// ReportMessage: the sink order, the error file's sections and keys, the console and
// event texts, and the size limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/message_record.h"
#include "core/report.h"
#include "core/report_text.h"
#include "platform/ini.h"
#include "support/test_support.h"

namespace {

std::string Line(uint32_t kind, int id, const std::string& text, const char* page = nullptr,
                 MessagePlace place = {}) {
  char out[REPORT_TEXT_SIZE];
  ComposeConsoleLine(out, sizeof out, kind, id, text, page, place);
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

// One line per message, ending with its line feed, naming the page and the place as far
// as they are known.
TEST(ReportText, ConsoleLineNamesThePageAndThePlace) {
  struct Case {
    uint32_t kind;
    int id;
    const char* text;
    const char* page;
    MessagePlace place;
    const char* line;
  };
  const Case cases[] = {
      {MSG_ERROR, 273, "( not expected", "/w/broken.htm", {5, 18},
       "/w/broken.htm:5:18: E273 ( not expected\n"},
      {MSG_WARNING, 152, "Undefined variable 'x' used", "/w/a.htm", {7, 0},
       "/w/a.htm:7: W152 Undefined variable 'x' used\n"},
      {MSG_ERROR, 203, "Failed opening '/w/a.htm' in Quivexpand()", "/w/a.htm", {},
       "/w/a.htm: E203 Failed opening '/w/a.htm' in Quivexpand()\n"},
      {MSG_WARNING, 102, "RegCreateKeyEx(W3SVC\\Quivex) failed - using defaults", nullptr, {},
       "W102 RegCreateKeyEx(W3SVC\\Quivex) failed - using defaults\n"},
      {MSG_ERROR, 7, "seven", "", {3, 1}, "E007 seven\n"},
      {8, 1, "odd", nullptr, {}, "U001 odd\n"},
      // Line breaks, in the text or the page's name, would split the message.
      {MSG_WARNING, 153, "first\nsecond\r\nthird", "/w/two\nlines.htm", {1, 1},
       "/w/two lines.htm:1:1: W153 first second  third\n"},
      // The text is given filled in: a conversion in it is text.
      {MSG_WARNING, 106, "Tag %s%n is unknown", "/w/a.htm", {2, 9},
       "/w/a.htm:2:9: W106 Tag %s%n is unknown\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Line(c.kind, c.id, c.text, c.page, c.place), c.line);
  }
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
  // A console line: 1023 characters at most, its line feed kept, however long the page's
  // name or the text.
  std::string console = Line(MSG_ERROR, 1, longArg);
  EXPECT_EQ(console.size(), 1023u);
  EXPECT_EQ(console.substr(0, 8), "E001 aaa");
  EXPECT_EQ(console.back(), '\n');
  console = Line(MSG_ERROR, 1, "short", longFormat.c_str(), {4, 2});
  EXPECT_EQ(console.size(), 1023u);
  EXPECT_EQ(console.back(), '\n');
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
  EXPECT_EQ(console.All(), "/w/big.htm: W204 File /w/big.htm is too large.\n");
}

// A host's listener hears of every message, whichever sink took it, with the expansion's
// request and page and the place its locator gives; the .err keeps its form.
class FixedPlace final : public MessageLocator {
 public:
  explicit FixedPlace(MessagePlace place) : place_(place) {}
  MessagePlace PlaceNow() const override {
    ++asked;
    return place_;
  }
  mutable int asked = 0;

 private:
  MessagePlace place_;
};

struct HeardRecord {
  DWORD record, kind, sink;
  int id, line, column;
  std::string text, page, context;
  void* pfc;
  void* ecb;
};
std::vector<HeardRecord> g_heard;

void Listen(const QUIVEX_RECORD* r) {
  g_heard.push_back({r->dwRecord, r->dwKind, r->dwSink, r->iId, r->iLine, r->iColumn, r->pszText,
                     r->pszPage ? r->pszPage : "(none)", r->pszContext ? r->pszContext : "(none)",
                     r->pfc, r->pECB});
}

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_heard.clear();
    SetMessageListener(&Listen);
  }
  void TearDown() override { SetMessageListener(nullptr); }
};

TEST_F(ListenerTest, HearsEveryMessageWithItsRequestPageAndPlace) {
  ScratchDir dir;
  const std::string err = dir / "page.err";
  FixedPlace place({5, 18});
  HTTP_FILTER_CONTEXT pfc{};
  MessageOrigin origin;
  origin.pfc = &pfc;
  origin.pPage = "/w/broken.htm";
  origin.pLocator = &place;
  ReportContext where{"SHOUT(x)", err.c_str(), 3, 0, &origin};

  ReportMessage(MSG_WARNING, 152, "Undefined variable '%s' used", "SHOUT", where);
  ASSERT_EQ(g_heard.size(), 1u);
  const HeardRecord& r = g_heard[0];
  EXPECT_EQ(r.record, QUIVEX_RECORD_MESSAGE);
  EXPECT_EQ(r.kind, MSG_WARNING);
  EXPECT_EQ(r.id, 152);
  EXPECT_EQ(r.text, "Undefined variable 'SHOUT' used");
  EXPECT_EQ(r.page, "/w/broken.htm");
  EXPECT_EQ(r.context, "SHOUT(x)");
  EXPECT_EQ(r.line, 5);
  EXPECT_EQ(r.column, 18);
  EXPECT_EQ(r.sink, QUIVEX_SINK_ERROR_FILE);
  EXPECT_EQ(r.pfc, &pfc);
  EXPECT_EQ(r.ecb, nullptr);
  char value[256];
  IniReadString("3", "W152", "", value, sizeof value, err.c_str());
  EXPECT_STREQ(value, "Undefined variable 'SHOUT' used");  // the error file as ever

  // Without an error file, debug mode off and no event log: dropped, yet heard.
  ASSERT_FALSE(g_Diagnostics.bDebugMode);
  g_Diagnostics.hEventSource = nullptr;
  where.pErrFile = nullptr;
  ReportMessage(MSG_ERROR, 273, "%s", "( not expected", where);
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[1].sink, QUIVEX_SINK_NONE);
  EXPECT_EQ(g_heard[1].text, "( not expected");

  // Outside an expansion: no request, no page, no place, and the locator is not asked.
  const int asked = place.asked;
  ReportMessage(MSG_WARNING, 102, "RegCreateKeyEx(W3SVC\\Quivex) failed - using defaults", nullptr,
                nullptr, nullptr, 0);
  ASSERT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(g_heard[2].page, "(none)");
  EXPECT_EQ(g_heard[2].line, 0);
  EXPECT_EQ(g_heard[2].pfc, nullptr);
  EXPECT_EQ(place.asked, asked);
}

TEST_F(ListenerTest, IncludedFilesAndStoppedScripts) {
  EXTENSION_CONTROL_BLOCK ecb{};
  FixedPlace place({9, 2});
  MessageOrigin origin;
  origin.pECB = &ecb;
  origin.pPage = "/w/page.htm";
  origin.pLocator = &place;
  ReportContext where{"/w/page.htm", nullptr, 0, 0, &origin};
  ReportIncludedFile(where, "/w/header.inc");
  ReportScriptStopped(origin, MessagePlace{12, 1}, "EXIT stopped it");
  ReportIncludedFile(ReportContext{}, "/w/no-origin.inc");  // no request: not heard
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].record, QUIVEX_RECORD_INCLUDED_FILE);
  EXPECT_EQ(g_heard[0].text, "/w/header.inc");
  EXPECT_EQ(g_heard[0].line, 9);
  EXPECT_EQ(g_heard[0].ecb, &ecb);
  EXPECT_EQ(g_heard[1].record, QUIVEX_RECORD_SCRIPT_STOPPED);
  EXPECT_EQ(g_heard[1].text, "EXIT stopped it");
  EXPECT_EQ(g_heard[1].line, 12);
  EXPECT_EQ(g_heard[1].page, "/w/page.htm");
}

// The console names the expansion's page and the place, inside a subroutine too (whose
// header is the message's context); the origin keeps the last error for the error page.
TEST(ReportMessage, ConsoleLineOfAnExpansionAndItsLastError) {
  MessageCapture console;
  FixedPlace place({4, 7});
  char lastError[64] = "";
  MessageOrigin origin;
  origin.pPage = "/w/page.htm";
  origin.pLocator = &place;
  origin.pLastError = lastError;
  origin.lastErrorCap = sizeof lastError;
  const ReportContext where{"Greet(name)", nullptr, 0, 0, &origin};
  ReportMessage(MSG_ERROR, 255, "%s", "STRLEN() arg must be string", where);
  ReportMessage(MSG_WARNING, 152, "Undefined variable '%s' used", "y", where);
  EXPECT_EQ(console.All(),
            "/w/page.htm:4:7: E255 STRLEN() arg must be string\n"
            "/w/page.htm:4:7: W152 Undefined variable 'y' used\n");
  EXPECT_STREQ(lastError, "E255 STRLEN() arg must be string");  // warnings are not kept
}

}  // namespace
