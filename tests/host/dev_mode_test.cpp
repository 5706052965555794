// quivex serve --dev, in its parts: the panel (every text escaped, the place marked under
// the right character), the reload's view of a page's files (what a visit writes is no
// change), the console lines the host writes for the module, and the reserved path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/report_text.h"
#include "dev_mode.h"
#include "dev_panel.h"
#include "dev_reload.h"
#include "file_watch.h"
#include "message_listener.h"
#include "support/test_support.h"

namespace {

TEST(DevPanel, EveryTextIsEscaped) {
  PanelInput input;
  input.page = "a<b>&\"c'.htm";
  input.source = "line one\n<p>{WRITE '<script>alert(1)</script>'}</p>\n";
  input.messages.push_back({"W153", "warning", "<img src=x onerror=alert(2)>", 2, 4});
  input.lint.push_back({"L202", "error", "Unknown function '</li><b>'", 2, 5});
  const std::string panel = BuildDevPanel(input);
  for (const char* raw : {"<script>", "<img", "<b>", "&\"c'", "'</li>"})
    EXPECT_EQ(panel.find(raw), std::string::npos) << raw << "\n" << panel;
  EXPECT_NE(panel.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(panel.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
  EXPECT_NE(panel.find("a&lt;b&gt;&amp;&quot;c&#39;.htm:2:4"), std::string::npos) << panel;
  // Self-contained: nothing that loads from elsewhere.
  for (const char* outside : {"<link", "<script", "<img", "url(", "@import", "http"})
    EXPECT_EQ(panel.find(outside), std::string::npos) << outside;
}

// The caret stands under the column: tabs are kept, a character of several UTF-8 bytes
// takes one place.
TEST(DevPanel, CaretStandsUnderTheColumn) {
  struct Case {
    std::string line;
    int column;
    std::string caretLine;
  };
  const Case cases[] = {
      {"{x = 1}", 1, "<span class=\"qx-caret\">^</span>"},
      {"ab {x}", 4, "   <span class=\"qx-caret\">^</span>"},
      {"\t\t{x}", 3, "\t\t<span class=\"qx-caret\">^</span>"},
      {"\xc3\xa4\xc3\xb6 {x}", 6, "   <span class=\"qx-caret\">^</span>"},  // "äö {x}"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    PanelInput input;
    input.page = "p.htm";
    input.source = "first\n" + c.line + "\r\nlast";
    input.messages.push_back({"E273", "error", "( not expected", 2, c.column});
    const std::string panel = BuildDevPanel(input);
    EXPECT_NE(panel.find("<pre>" + c.line + "\n" + c.caretLine + "</pre>"), std::string::npos)
        << panel;
  }
}

TEST(DevPanel, SourceLines) {
  const std::string text = "one\r\ntwo\n\nfour";
  EXPECT_EQ(SourceLine(text, 1), "one");
  EXPECT_EQ(SourceLine(text, 2), "two");
  EXPECT_EQ(SourceLine(text, 3), "");
  EXPECT_EQ(SourceLine(text, 4), "four");
  EXPECT_EQ(SourceLine(text, 5), "");
  EXPECT_EQ(SourceLine(text, 0), "");
}

TEST(DevReload, AVisitsOwnKeysOfTheIniAreNoChange) {
  struct Case {
    std::string ini, kept;
  };
  const Case cases[] = {
      {"[Tags]\n%SiteName%=Example\n[LastAccess]\ncDate=Sunday\niCnt=7\n"
       "[Log]\ncStartDate=Monday\ncDateFormat=%A\n[lastaccess]\ncIP=1.2.3.4\n",
       "[Tags]\n%SiteName%=Example\n[Log]\ncDateFormat=%A\n"},
      // The first visit adds [LastAccess] and [Log] cStartDate: the same text as before.
      {"[Tags]\r\n%T%=1\r\n\r\n[Log]\r\n cStartDate = today\r\n[LastAccess]\r\niCnt=1\r\n",
       "[Tags]\r\n%T%=1\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(IniWithoutVisitKeys(c.ini), c.kept) << c.ini;
}

class ReloadHubTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  FileWatcher watcher;
  ReloadHub hub{&watcher};
  std::string page = dir / "page.htm", ini = dir / "page.ini", inc = dir / "part.inc";

  std::vector<ViewFile> View() const { return {{page, false}, {ini, true}, {inc, false}}; }
  // Changed, asked as the event stream asks: again until the watch has seen the change
  // (or for two seconds).
  bool ChangedSoon(const std::string& token, std::string* which) {
    for (int i = 0; i < 40; ++i) {
      if (hub.Changed(token, which)) return true;
      usleep(50000);
    }
    return false;
  }
};

TEST_F(ReloadHubTest, ChangesOfThePageItsIniAndItsIncludes) {
  WriteFile(page, "v1");
  WriteFile(ini, "[Tags]\n%T%=1\n");
  WriteFile(inc, "part");
  std::string which;
  {
    const std::string token = hub.Register(View());
    EXPECT_FALSE(ChangedSoon(token, &which)) << which;
    // What a visit writes into the .ini is no change.
    WriteFile(ini, "[Tags]\n%T%=1\n[LastAccess]\niCnt=2\n[Log]\ncStartDate=today\n");
    EXPECT_FALSE(ChangedSoon(token, &which)) << which;
    WriteFile(page, "v2, longer");
    EXPECT_TRUE(ChangedSoon(token, &which));
    EXPECT_EQ(which, page);
  }
  {
    const std::string token = hub.Register(View());
    WriteFile(ini, "[Tags]\n%T%=2\n[LastAccess]\niCnt=2\n");
    EXPECT_TRUE(ChangedSoon(token, &which));
    EXPECT_EQ(which, ini);
  }
  {
    const std::string token = hub.Register(View());
    std::filesystem::remove(inc);
    EXPECT_TRUE(ChangedSoon(token, &which));
    EXPECT_EQ(which, inc);
  }
}

// What an expansion itself wrote into a .ini (a script's WRITEINIORREG) changes no other
// view of it: otherwise two pages open at once would reload each other for ever.
TEST_F(ReloadHubTest, WhatExpansionsWriteIsNoChange) {
  WriteFile(page, "v1");
  WriteFile(ini, "[Data]\nn=1\n");
  std::string which;
  const std::string token = hub.Register(View());
  WriteFile(ini, "[Data]\nn=2\n");  // another visit's script wrote it
  hub.NoteExpansion(View());
  EXPECT_FALSE(ChangedSoon(token, &which)) << which;
  WriteFile(ini, "[Data]\nn=3\n");  // and now someone else
  EXPECT_TRUE(ChangedSoon(token, &which));
}

TEST_F(ReloadHubTest, UnknownViewsReloadAtOnce) {
  std::string which;
  EXPECT_TRUE(hub.Changed("no-such-view", &which));
  // The oldest views are forgotten past the bound.
  WriteFile(page, "v1");
  const std::string first = hub.Register({{page, false}});
  for (size_t i = 0; i < ReloadHub::MAX_VIEWS; ++i) hub.Register({{page, false}});
  EXPECT_TRUE(hub.Changed(first, &which));
}

// The host's console line for a message it heard is the module's own line for it.
TEST(MessageListener, ConsoleLinesAreTheModules) {
  struct Case {
    uint32_t kind;
    int id;
    std::string text, page;
    int line, column;
  };
  const std::vector<Case> cases = {
      {1, 273, "( not expected", "/w/broken.htm", 5, 18},
      {2, 152, "Undefined variable 'x' used", "/w/a.htm", 3, 0},
      {1, 203, "Failed opening '/w/a.htm' in Quivexpand()", "/w/a.htm", 0, 0},
      {2, 102, "RegCreateKeyEx(W3SVC\\Quivex) failed - using defaults", "", 0, 0},
      {4, 7, "two\nlines", "/w/x.htm", 1, 1},
      {8, -5, std::string(2000, 'y'), "/w/long.htm", 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    char module[REPORT_TEXT_SIZE];
    ComposeConsoleLine(module, sizeof module, c.kind, c.id, c.text, c.page.c_str(),
                       MessagePlace{c.line, c.column});
    NotedMessage m{c.kind, c.id, c.text, c.page, c.line, c.column};
    EXPECT_EQ(ConsoleLineOf(m), module);
  }
}

TEST(DevMode, ReservedPathIsDecidedOnTheMappedPath) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "site/.quivex-dev");
  std::filesystem::create_directories(dir / "site/pages");
  WriteFile(dir / "site/.quivex-dev/secret.txt", "site file");
  std::filesystem::create_directory_symlink(dir / "site/.quivex-dev", dir / "site/alias");
  std::string root;
  ASSERT_TRUE(std::filesystem::exists(dir / "site"));
  root = std::filesystem::canonical(dir / "site").string();
  DevMode dev(root, "");
  struct Case {
    const char* urlPath;
    bool reserved;
  };
  const Case cases[] = {
      {"/.quivex-dev/reload.js", true},
      {"/.quivex-dev/events", true},
      {"/.QUIVEX-DEV/reload.js", true},
      {"/.quivex-dev", true},
      {"/alias/secret.txt", true},  // another name for the same directory
      {"/.quivex-devx/a", false},
      {"/pages/.quivex-dev/a", false},
      {"/index.htm", false},
      {"/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(dev.IsReserved(c.urlPath), c.reserved) << c.urlPath;
}

}  // namespace
