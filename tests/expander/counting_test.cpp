// Counting visits: the count flag, the counter in the page's .ini, the last-access record,
// the digit images and the access log with its size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "expander/access_log.h"
#include "expander/graph_counter.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "server/settings.h"
#include "visit_fixture.h"

namespace {

class CountingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDefaultSettings();
    server.vars = {{"REMOTE_ADDR", "10.1.2.5"},
                   {"REMOTE_HOST", "client.example"},
                   {"HTTP_USER_AGENT", "Agent/1"},
                   {"HTTP_REFERER", "http://ref.example/"}};
  }
  // One whole visit: tags built, a text substituted, the visit recorded.
  std::string VisitOnce(const std::string& text = "", void (*adjust)(PageContext*) = nullptr) {
    Visit visit(dir, &server);
    if (adjust) adjust(&visit.page());
    visit.BuildTags();
    std::string out = visit.Substitute(text);
    visit.Record();
    return out;
  }
  std::string Ini(const char* section, const char* key) {
    char value[256];
    IniReadString(section, key, "<absent>", value, sizeof value, (dir / "page.ini").c_str());
    return value;
  }
  std::string Log() { return ReadFile(dir / "page.log"); }

  ScratchDir dir;
  FakeServer server;
};

const char kFirstRecord[] =
    "\r\n[1]\r\ncDate=12/07/96\r\ncTime=09:05:06\r\ncIP=10.1.2.5\r\ncHost=client.example\r\n"
    "cBrowser=Agent/1\r\ncReferer=http://ref.example/\r\n";

// Regression: a page's .log and .err were appended to through a symlink that pointed out of
// the root, and its .ini read and replaced through one. A side file is the page's own: a
// link in its place is refused (E208 for the log, E288 for the configuration file, the
// error file's messages dropped) and what it points at is left alone.
TEST_F(CountingTest, SideFilesAreNeverOpenedThroughASymlink) {
  g_Settings.GenerateErrFiles = 1;
  ScratchDir outside;
  const std::string kept = "[LastAccess]\niCnt=41\n";
  for (const char* name : {"page.ini", "page.log", "other.err"}) {
    WriteFile(outside / name, kept);
    ASSERT_EQ(symlink((outside / name).c_str(), (dir / name).c_str()), 0);
  }
  EXPECT_EQ(VisitOnce("%CurrentCnt%"), "1") << "the configuration file was not read";
  const std::string err = ReadFile(dir / "page.err");
  EXPECT_NE(err.find("E208=Unable to open or create '" + (dir / "page.log") + "' log file"),
            std::string::npos) << err;
  EXPECT_NE(err.find("E288='" + (dir / "page.ini") + "' is not a regular file - INI file not used"),
            std::string::npos) << err;
  ASSERT_EQ(rename((dir / "other.err").c_str(), (dir / "page.err").c_str()), 0);
  VisitOnce("%Unknown%");
  for (const char* name : {"page.ini", "page.log", "other.err"})
    EXPECT_EQ(ReadFile(outside / name), kept) << name;
  struct stat st{};
  ASSERT_EQ(lstat((dir / "page.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself is not replaced either";
}

TEST_F(CountingTest, FirstVisitOfANewPage) {
  EXPECT_EQ(VisitOnce("%LastCnt% %CurrentCnt% %LastAccessDate% %LogStartDate%"),
            "0 1 &#60;Unknown date&#62; 12/07/96");
  EXPECT_EQ(Ini("Log", "cStartDate"), "12/07/96");
  EXPECT_EQ(Ini("LastAccess", "iCnt"), "1");
  EXPECT_EQ(Ini("LastAccess", "cDate"), "12/07/96");
  EXPECT_EQ(Ini("LastAccess", "cTime"), "09:05:06");
  EXPECT_EQ(Ini("LastAccess", "cIP"), "10.1.2.5");
  EXPECT_EQ(Ini("LastAccess", "cHost"), "client.example");
  EXPECT_EQ(Ini("LastAccess", "cBrowser"), "Agent/1");
  EXPECT_EQ(Ini("LastAccess", "cReferer"), "http://ref.example/");
  EXPECT_EQ(Log(), kFirstRecord);
}

TEST_F(CountingTest, SecondVisitShowsTheFirstAndKeepsTheStartDate) {
  VisitOnce();
  server.vars["HTTP_COOKIE"] = "id=7";
  EXPECT_EQ(VisitOnce("%LastCnt% %CurrentCnt% %LastAccessDate% %LastAccessTime% "
                      "%LastClientIPAddress% %LastClientHost% %LastClientBrowser% %LogStartDate%"),
            "1 2 12/07/96 09:05:06 10.1.2.5 client.example Agent/1 12/07/96");
  EXPECT_EQ(Ini("LastAccess", "iCnt"), "2");
  EXPECT_EQ(Log(), std::string(kFirstRecord) +
                       "\r\n[2]\r\ncDate=12/07/96\r\ncTime=09:05:06\r\ncIP=10.1.2.5\r\n"
                       "cHost=client.example\r\ncBrowser=Agent/1\r\ncReferer=http://ref.example/\r\n"
                       "cCookie=id=7\r\n");
}

// The module's texts for what the server did not supply read as text in the page; the
// .ini and the .log keep them as they are.
TEST_F(CountingTest, PlaceholdersAreShownAsTextAndStoredAsTheyAre) {
  server.vars.clear();
  EXPECT_EQ(VisitOnce("%REMOTE_ADDR%|%REMOTE_HOST%|%HTTP_USER_AGENT%|%HTTP_REFERER%|"
                      "%LastAccessTime%|%CurrentClientIPAddress%"),
            "&#60;Unknown IP address&#62;|&#60;Unknown host&#62;|&#60;Unknown browser&#62;|"
            "&#60;Unknown referer&#62;|&#60;Unknown time&#62;|&#60;Unknown IP address&#62;");
  EXPECT_EQ(Ini("LastAccess", "cIP"), "<Unknown IP address>");
  EXPECT_EQ(Ini("LastAccess", "cHost"), "<Unknown host>");
  EXPECT_EQ(Ini("LastAccess", "cBrowser"), "<Unknown browser>");
  EXPECT_EQ(Ini("LastAccess", "cReferer"), "<Unknown referer>");
  EXPECT_NE(Log().find("\r\ncIP=<Unknown IP address>\r\ncHost=<Unknown host>\r\n"
                       "cBrowser=<Unknown browser>\r\ncReferer=<Unknown referer>\r\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(VisitOnce("%LastClientIPAddress%|%LastClientHost%|%LastClientBrowser%"),
            "&#60;Unknown IP address&#62;|&#60;Unknown host&#62;|&#60;Unknown browser&#62;");
}

struct IgnoreCase {
  const char* patterns;
  const char* address;  // null: the server does not supply REMOTE_ADDR
  bool counted;
};

TEST_F(CountingTest, IgnoredAddresses) {
  const IgnoreCase cases[] = {
      {"10.1.*.*", "10.1.7.9", false},
      {"110.1.2.*", "10.1.2.5", false},          // substring of a longer pattern
      {"10.1.2.5", "10.1.2.5", true},            // the full address is never compared
      {"192.*.*.*", "192.168.1.7", false},
      {"192.168.1.*, 8.8.8.*", "8.8.8.8", false},
      {"10.2.*.*", "10.1.2.5", true},
      {"*.*.*.*", "10.1.2.5", false},
      {"*.*.*.*", nullptr, false},
      {"10.*.*.*", nullptr, true},               // "<Unknown IP address>" has no dots
      {"10.1.*.*", "10.1.2", true},              // fewer than three dots: counted
  };
  for (const IgnoreCase& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " / " + (c.address ? c.address : "(none)"));
    if (c.address) server.vars["REMOTE_ADDR"] = c.address;
    else server.vars.erase("REMOTE_ADDR");
    Visit visit(dir, &server);
    CopyText(g_Settings.IgnoreAddress, c.patterns);
    visit.BuildTags();
    EXPECT_EQ(visit.page().bCount, c.counted);
  }
}

TEST_F(CountingTest, IgnoredVisitLeavesCountersAndLogAlone) {
  VisitOnce();
  IniWriteString("Log", "cIgnoreAddress", "10.1.*.*", (dir / "page.ini").c_str());
  const std::string iniBefore = ReadFile(dir / "page.ini");
  EXPECT_EQ(VisitOnce("%LastCnt% %CurrentCnt%"), "1 1");
  EXPECT_EQ(ReadFile(dir / "page.ini"), iniBefore);
  EXPECT_EQ(Log(), kFirstRecord);
}

TEST_F(CountingTest, OptionsThatKeepTheVisitOutOfTheFiles) {
  // nolog: counted, no record and no log for the script.
  VisitOnce("", [](PageContext* p) { p->bWriteLog = false; });
  EXPECT_EQ(Ini("LastAccess", "iCnt"), "1");
  EXPECT_FALSE(PathExists(dir / "page.log"));
  // noini: nothing written, so the count does not advance; the record is logged.
  VisitOnce("", [](PageContext* p) { p->bWriteConfig = false; });
  VisitOnce("", [](PageContext* p) { p->bWriteConfig = false; });
  EXPECT_EQ(Ini("LastAccess", "iCnt"), "1");
  EXPECT_NE(Log().find("[2]"), std::string::npos);
  // A fallback page is neither counted in the file nor logged.
  const std::string logBefore = Log();
  VisitOnce("", [](PageContext* p) { p->bRealPage = false; });
  EXPECT_EQ(Ini("LastAccess", "iCnt"), "1");
  EXPECT_EQ(Log(), logBefore);
  // GenerateLogs off: no log at all.
  g_Settings.GenerateLogs = 0;
  VisitOnce();
  EXPECT_EQ(Ini("LastAccess", "iCnt"), "2");
  EXPECT_EQ(Log(), logBefore);
}

TEST_F(CountingTest, LogThatCannotBeOpenedIsReportedAndTheVisitStillCounted) {
  Visit visit(dir, &server);
  std::string badLog = dir / "missing-dir/page.log";
  visit.page().pLogPath = badLog.c_str();
  visit.BuildTags();
  MessageCapture messages;
  visit.Record();
  EXPECT_TRUE(messages.Has("E208 - Unable to open or create '" + badLog + "' log file"))
      << messages.All();
  EXPECT_FALSE(visit.page().bLogOpen);
  EXPECT_EQ(Ini("LastAccess", "iCnt"), "1");
}

struct ZapCase {
  size_t size;
  bool counted;
  bool zapped;
};

TEST_F(CountingTest, LogIsZappedOnlyWhenOverItsLimit) {
  const ZapCase cases[] = {{1024, true, false}, {1025, true, true}, {1025, false, true}};
  for (const ZapCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.counted ? " counted" : " not counted"));
    const std::string old(c.size, 'x');
    WriteFile(dir / "page.log", old);
    WriteFile(dir / "page.ini", c.counted ? "[Log]\niMaxLogFileSize=1\n"
                                          : "[Log]\niMaxLogFileSize=1\ncIgnoreAddress=*.*.*.*\n");
    MessageCapture messages;
    VisitOnce();
    std::string record = c.counted ? std::string(kFirstRecord) : "";
    EXPECT_EQ(Log(), c.zapped ? record : old + record);
    const std::string info = "I009 - The Log file " + dir / "page.log" +
                             " has grown over the allowed size of 1 kilobyte(s), and has been zapped";
    EXPECT_EQ(messages.Has(info), c.zapped) << messages.All();
  }
}

// The page's error file is bounded by the same limit: here the visit's own message, the
// unknown tag's W106, finds it too large and starts it anew.
TEST_F(CountingTest, ErrorFileIsZappedByThePagesLogLimit) {
  g_Settings.GenerateErrFiles = 1;
  for (size_t size : {1024u, 1025u}) {
    SCOPED_TRACE(size);
    const std::string old = "[9]\nW106=" + std::string(size - 10, 'x') + "\n";
    WriteFile(dir / "page.err", old);
    WriteFile(dir / "page.ini", "[Log]\niMaxLogFileSize=1\ncIgnoreAddress=*.*.*.*\n");
    VisitOnce("%NoSuchTag%");
    const std::string message = "W106=Tag %NoSuchTag% is unknown\n";
    const std::string zapped = "I010=The error file " + dir / "page.err" +
                               " has grown over the allowed size of 1 kilobyte(s), and has "
                               "been zapped\n";
    EXPECT_EQ(ReadFile(dir / "page.err"),
              size == 1024 ? old + "[0]\n" + message : "[0]\n" + zapped + message);
  }
}

TEST_F(CountingTest, NegativeLogLimitMeansNoLimit) {
  WriteFile(dir / "page.log", std::string(5000, 'x'));
  WriteFile(dir / "page.ini", "[Log]\niMaxLogFileSize=-3\n");
  VisitOnce();
  EXPECT_EQ(Log().size(), 5000u + sizeof kFirstRecord - 1);
}

TEST_F(CountingTest, ScriptLogLinesFollowTheRecordWithLineBreaksReplaced) {
  Visit visit(dir, &server);
  visit.BuildTags();
  RecordVisit(&visit.page());
  ASSERT_TRUE(visit.page().bLogOpen);
  EXPECT_TRUE(AppendLogLine(&visit.page().log, "Order", "7 items\r\n[99]"));
  FinishAccessLog(&visit.page());
  EXPECT_EQ(Log(), std::string(kFirstRecord) + "Order=7 items  [99]\r\n");
}

// What another visit does to the log while this visit's script runs, and where the
// script's LOG line then goes: after the visit's own record while that is the last one,
// otherwise under a repeated section line of the visit's number.
enum class Meanwhile { Nothing, AnotherVisit, AnotherVisitThatZaps };

struct LogLinesCase {
  Meanwhile meanwhile;
  const char* expected;  // %1 stands for this visit's record, %2 for the other visit's
};

TEST_F(CountingTest, ScriptLogLinesStayInASectionOfTheirVisit) {
  const LogLinesCase cases[] = {
      {Meanwhile::Nothing, "%1Order=7\r\n"},
      {Meanwhile::AnotherVisit, "%1%2\r\n[1]\r\nOrder=7\r\n"},
      {Meanwhile::AnotherVisitThatZaps, "%2\r\n[1]\r\nOrder=7\r\n"},
  };
  for (const LogLinesCase& c : cases) {
    SCOPED_TRACE(c.expected);
    std::remove((dir / "page.ini").c_str());
    std::remove((dir / "page.log").c_str());
    Visit visit(dir, &server);
    visit.BuildTags();
    RecordVisit(&visit.page());
    ASSERT_TRUE(visit.page().bLogOpen);
    const std::string own = Log();
    if (c.meanwhile == Meanwhile::AnotherVisitThatZaps) {
      IniWriteString("Log", "iMaxLogFileSize", "1", (dir / "page.ini").c_str());
      WriteFile(dir / "page.log", std::string(2000, 'x'));
    }
    if (c.meanwhile != Meanwhile::Nothing) VisitOnce();
    const std::string log = Log();
    const std::string other = log.substr(std::min(log.size(), log.find("\r\n[2]")));
    EXPECT_TRUE(AppendLogLine(&visit.page().log, "Order", "7"));
    FinishAccessLog(&visit.page());
    std::string expected = c.expected;
    for (const auto& [mark, text] : {std::pair{"%1", own}, std::pair{"%2", other}})
      if (size_t at = expected.find(mark); at != std::string::npos) expected.replace(at, 2, text);
    EXPECT_EQ(Log(), expected);
  }
}

// A visit that is not counted writes no record: its LOG lines go under the page's count.
TEST_F(CountingTest, LogLinesOfAVisitNotCountedGoUnderThePagesCount) {
  VisitOnce();
  IniWriteString("Log", "cIgnoreAddress", "10.1.*.*", (dir / "page.ini").c_str());
  Visit visit(dir, &server);
  visit.BuildTags();
  RecordVisit(&visit.page());
  EXPECT_TRUE(AppendLogLine(&visit.page().log, "Order", "7"));
  FinishAccessLog(&visit.page());
  EXPECT_EQ(Log(), std::string(kFirstRecord) + "\r\n[1]\r\nOrder=7\r\n");
}

// A visitor's line breaks must not add keys to the .ini or records to the .log.
TEST_F(CountingTest, LineBreaksInClientValuesStayInsideTheirLine) {
  server.vars["HTTP_USER_AGENT"] = "A\r\n[LastAccess]\r\niCnt=99";
  server.vars["HTTP_REFERER"] = "R\n[5]\ncIP=1.1.1.1";
  VisitOnce();
  VisitOnce();
  EXPECT_EQ(Ini("LastAccess", "iCnt"), "2");
  std::string log = Log();
  EXPECT_EQ(log.find("[5]\r"), std::string::npos);
  EXPECT_EQ(log.find("\r\n[99]"), std::string::npos);
  EXPECT_NE(log.find("cBrowser=A  [LastAccess]  iCnt=99\r\n"), std::string::npos);
}

TEST_F(CountingTest, StoredValuesOfAnEarlierVisitorAreShownAsText) {
  server.vars["HTTP_USER_AGENT"] = "<img src=x>{EXIT}";
  VisitOnce();
  EXPECT_EQ(Ini("LastAccess", "cBrowser"), "<img src=x>{EXIT}");
  EXPECT_EQ(VisitOnce("%LastClientBrowser%"), "&#60;img src=x&#62;&#123;EXIT&#125;");
}

struct DigitCase {
  int digitCnt;
  const char* digits;  // the digits shown for the count 42
};

TEST_F(CountingTest, GraphicCounterDigits) {
  const DigitCase cases[] = {{5, "00042"}, {0, "42"}, {1, "42"}, {12, "000000042"}, {2, "42"}};
  for (const DigitCase& c : cases) {
    SCOPED_TRACE(c.digitCnt);
    WriteFile(dir / "page.ini",
              "[LastAccess]\niCnt=42\n[Log]\ncIgnoreAddress=*.*.*.*\niDigitCnt=" +
                  std::to_string(c.digitCnt) + "\n");
    std::string expected = " ";
    for (const char* d = c.digits; *d; ++d)
      expected += std::string("<img src=\"/") + *d + ".gif\" alt=\"" + *d + "\">";
    EXPECT_EQ(VisitOnce("%LastGraphCnt%"), expected);
    EXPECT_EQ(VisitOnce("%CurrentGraphCnt%"), expected);
  }
}

// The image tags are built by copying; they must be FormatText's, also for an image path
// at its full length, negative counts and an output buffer that fits only some tags.
TEST_F(CountingTest, GraphicCounterEqualsItsFormatTextForm) {
  DigitImages images;
  for (int d = 0; d < 10; ++d) CopyText(images[size_t(d)], "/img/" + std::to_string(d) + ".gif");
  images[7].fill('7');
  images[7].back() = '\0';
  for (int32_t n : {0, 7, 42, 1077, -31, 2147483647})
    for (int32_t digitCnt : {0, 1, 3, 12})
      for (size_t cap : {size_t(1), size_t(60), size_t(200), size_t(4096)}) {
        SCOPED_TRACE(testing::Message() << n << " digits " << digitCnt << " cap " << cap);
        char number[24];
        int width = digitCnt > 9 ? 9 : (digitCnt <= 2 ? 2 : digitCnt);
        if (digitCnt == 0) FormatText(number, sizeof number, "%i", n);
        else FormatText(number, sizeof number, "%0*i", width, n);
        std::string expected = " ";
        for (const char* c = number; *c; ++c) {
          char tag[192];
          if (*c >= '0' && *c <= '9')
            FormatText(tag, sizeof tag, "<img src=\"%s\" alt=\"%c\">", images[*c - '0'].data(), *c);
          else
            FormatText(tag, sizeof tag, "%c", *c);
          if (expected.size() + std::strlen(tag) + 1 > cap) break;
          expected += tag;
        }
        std::vector<char> out(cap, 'x');
        out[0] = ' ';
        if (cap > 1) out[1] = '\0';
        else out[0] = '\0', expected.clear();
        size_t used = AppendGraphicCounter(n, digitCnt, images, out.data(), cap);
        EXPECT_EQ(std::string(out.data(), used), expected);
        EXPECT_EQ(out[used], '\0');
      }
}

TEST_F(CountingTest, DigitImagesFromThePageAndTheirFallback) {
  CopyText(g_Settings.Digits[4], "/set/4.png");
  g_Settings.Digits[5][0] = '\0';
  WriteFile(dir / "page.ini",
            "[LastAccess]\niCnt=3455\n[Log]\niDigitCnt=0\ncIgnoreAddress=*.*.*.*\n"
            "[Digits]\nc3=\nc5=/page/5.png\n");
  EXPECT_EQ(VisitOnce("%CurrentGraphCnt%"),
            " <img src=\"/3.gif\" alt=\"3\"><img src=\"/set/4.png\" alt=\"4\">"
            "<img src=\"/page/5.png\" alt=\"5\"><img src=\"/page/5.png\" alt=\"5\">");
  WriteFile(dir / "page.ini", "[LastAccess]\niCnt=5\n[Log]\niDigitCnt=0\ncIgnoreAddress=*.*.*.*\n");
  EXPECT_EQ(VisitOnce("%CurrentGraphCnt%"), " <img src=\"/5.gif\" alt=\"5\">");
}

TEST_F(CountingTest, PageConfigurationOverridesTheSettings) {
  WriteFile(dir / "page.ini",
            "[Config]\ncTagStart=[[\ncTagEnd=]]\niGenerateErrFiles=1\n"
            "[Log]\ncDateFormat=%Y-%m-%d\ncTimeFormat=%H.%M\niMaxLogFileSize=7\n"
            "[Exec]\ncCmdStart=<%\ncCmdEnd=%>\niMaxLoop=12\n");
  Visit visit(dir, &server);
  visit.BuildTags();
  const PageContext& p = visit.page();
  EXPECT_EQ(visit.Substitute("[[REMOTE_ADDR]] %REMOTE_ADDR% [[]] [[CurrentAccessDate]] "
                             "[[CurrentAccessTime]]"),
            "10.1.2.5 %REMOTE_ADDR% % 1996-12-07 09.05");
  EXPECT_EQ(p.iTagStartLen, 2);
  EXPECT_STREQ(p.pErrFileInUse, p.pErrPath);
  EXPECT_EQ(p.iMaxLogFileSize, 7);
  EXPECT_STREQ(p.cCmdStart.data(), "<%");
  EXPECT_STREQ(p.cCmdEnd.data(), "%>");
  EXPECT_EQ(p.iCmdStartLen, 2);
  EXPECT_EQ(p.iCmdEndLen, 2);
  EXPECT_EQ(p.iMaxLoop, 12);
}

TEST_F(CountingTest, SettingsApplyWithoutAPageConfiguration) {
  g_Settings.GenerateErrFiles = 1;
  CopyText(g_Settings.CmdStart, "{{");
  g_Settings.MaxLoop = 99;
  Visit visit(dir, &server);
  visit.BuildTags();
  EXPECT_STREQ(visit.page().pErrFileInUse, visit.page().pErrPath);
  EXPECT_STREQ(visit.page().cCmdStart.data(), "{{");
  EXPECT_EQ(visit.page().iMaxLoop, 99);
  visit.Record();  // releases the page's counter lock
  WriteFile(dir / "page.ini", "[Config]\niGenerateErrFiles=0\ncTagStart=\n[Exec]\ncCmdEnd=\n");
  Visit second(dir, &server);
  second.BuildTags();
  EXPECT_EQ(second.page().pErrFileInUse, nullptr);
  EXPECT_STREQ(second.page().cTagStart.data(), "%");  // empty delimiters fall back
  EXPECT_STREQ(second.page().cCmdEnd.data(), "}");
}

}  // namespace
