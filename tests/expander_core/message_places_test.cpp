// The place in the page file of each message an expansion reports, as the host's listener
// and the debug console get it: the tag being replaced, the command block of the
// statement running (after tags whose values are longer or shorter than the tags, inside
// a subroutine, after a loop's body), the files FILE reads and a script stopped early.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/message_record.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace {

struct Heard {
  DWORD record;
  std::string id;  // "E273"
  std::string text;
  std::string page;
  int line, column;
  bool forThisRequest;
};
std::vector<Heard> g_heard;
HTTP_FILTER_CONTEXT* g_request = nullptr;

void Listen(const QUIVEX_RECORD* r) {
  char id[16] = "";
  if (r->dwRecord == QUIVEX_RECORD_MESSAGE)
    std::snprintf(id, sizeof id, "%c%03i", r->dwKind == 1 ? 'E' : r->dwKind == 2 ? 'W' : 'I',
                  r->iId);
  g_heard.push_back({r->dwRecord, id, r->pszText, r->pszPage ? r->pszPage : "", r->iLine,
                     r->iColumn, r->pfc == g_request && r->pECB == nullptr});
}

class MessagePlaces : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::unique_ptr<MessageCapture> console;

  void SetUp() override {
    setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
    setenv("QUIVEX_PROFILE_DIR", dir.path().c_str(), 1);
    LoadSettings();
    g_Settings.ExpandByDefault = 1;
    g_Settings.ExecuteByDefault = 1;
    g_Settings.GenerateErrFiles = 0;
    console = std::make_unique<MessageCapture>();  // debug mode: lines on the console
    g_heard.clear();
    SetMessageListener(&Listen);
  }
  void TearDown() override { SetMessageListener(nullptr); }

  // Expands page.htm (with page.ini when ini is given) through the filter.
  std::string Expand(const std::string& page, const std::string& ini = "") {
    WriteFile(dir / "page.htm", page);
    if (!ini.empty()) WriteFile(dir / "page.ini", ini);
    HTTP_FILTER_CONTEXT pfc{};
    std::vector<std::unique_ptr<char[]>> blocks;
    pfc.ServerContext = &blocks;
    pfc.AllocMem = [](HTTP_FILTER_CONTEXT* c, DWORD size, DWORD) -> void* {
      auto* kept = static_cast<std::vector<std::unique_ptr<char[]>>*>(c->ServerContext);
      kept->emplace_back(new char[size]);
      return kept->back().get();
    };
    g_request = &pfc;
    char path[256] = {};
    std::strncpy(path, (dir / "page.htm").c_str(), sizeof path - 1);
    std::string ini_ = dir / "page.ini", log = dir / "page.log", err = dir / "page.err";
    Quivexpand(nullptr, &pfc, path, ini_.data(), log.data(), err.data());
    return pfc.pFilterContext ? static_cast<const char*>(pfc.pFilterContext) : "";
  }

  std::string PagePath() const { return dir / "page.htm"; }
};

struct PlaceCase {
  const char* name;
  std::string page;
  std::string ini;
  std::vector<std::string> expected;  // "E273 2:17" per message, in order
};

TEST_F(MessagePlaces, EachMessageNamesItsLineAndColumn) {
  const std::vector<PlaceCase> cases = {
      // Tags before the block on its line and the line above, their values longer and
      // shorter than they are: the block's own column in the file.
      {"after tags",
       "<p>%QuivexVer% %%</p>\n<p>%CurrentAccessDate% %% {x = SHOUT(1)}</p>\n",
       "",
       {"W152 2:27", "E273 2:27"}},
      {"unclosed IF", "first line\n  {IF 1}\nrest</body></html>\n", "", {"E251 2:3"}},
      {"unknown tag", "abc\n    %NoSuchTag% def\n", "", {"W106 2:5"}},
      // Inside a subroutine: the place in the page, whatever copy of the body runs.
      {"in a subroutine",
       "{CALL f()}\n{EXIT}\n{SUBROUTINE f()}\n  {WRITE y}\n{RETURN}\n", "",
       {"W152 4:3"}},
      // The loop's own block once its body has run to the limit.
      {"loop limit", "{i = 0}\n\n   {WHILE 1}{i = i + 1}{ENDWHILE}\n", "[Exec]\niMaxLoop=3\n",
       {"W151 3:4"}},
      // A block inside a tag's value: the tag's place.
      {"block in a tag's value", "line 1\nx %Blk% y\n", "[Tags]\n%Blk%={WRITE zz}\n",
       {"W152 2:3"}},
      {"carriage returns", "a\r\nb\r\n {q = NOPE(}\r\n", "", {"W152 3:2", "E273 3:2"}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_heard.clear();
    std::remove((dir / "page.ini").c_str());
    Expand(c.page, c.ini);
    std::vector<std::string> got;
    for (const Heard& h : g_heard) {
      if (h.record != QUIVEX_RECORD_MESSAGE) continue;
      got.push_back(h.id + " " + std::to_string(h.line) + ":" + std::to_string(h.column));
      EXPECT_EQ(h.page, PagePath());
      EXPECT_TRUE(h.forThisRequest);
    }
    EXPECT_EQ(got, c.expected);
  }
}

// The debug console's line for the same message: page, line and column, one line each.
TEST_F(MessagePlaces, ConsoleLinesNameThePageAndTheLine) {
  Expand("<html>\n<body>{x = SHOUT(1)}\n{IF 1}\n</body></html>\n");
  const std::string page = PagePath();
  EXPECT_EQ(console->Lines(),
            (std::vector<std::string>{page + ":2:7: W152 Undefined variable 'SHOUT' used",
                                      page + ":2:7: E273 ( not expected",
                                      page + ":3:1: E251 Syntax: ENDIF missing"}));
}

TEST_F(MessagePlaces, IncludedFilesAreHeardWithTheirPaths) {
  WriteFile(dir / "header.inc", "<h1>Title</h1>");
  EXPECT_EQ(Expand("{FILE 'header.inc'}\n{FILE 'missing.inc'}"), "<h1>Title</h1>\n");
  std::vector<std::string> files;
  for (const Heard& h : g_heard)
    if (h.record == QUIVEX_RECORD_INCLUDED_FILE) files.push_back(h.text);
  EXPECT_EQ(files, (std::vector<std::string>{dir / "header.inc", dir / "missing.inc"}));
}

// EXIT, RETURN on the page's level and an error that stops the run leave text unsent:
// heard, with the block that stopped it. Reaching the definitions, or stopping with only
// blanks left, is the script's normal end.
TEST_F(MessagePlaces, ScriptsThatStopBeforeTheEndOfThePage) {
  struct Case {
    const char* page;
    std::string heard;  // "line:column text", or "" for nothing
  };
  const Case cases[] = {
      {"<p>a</p>\n{IF 1}{EXIT}{ENDIF}\n</body></html>\n",
       "2:7 EXIT or RETURN stopped the script: the rest of the page, from line 3, was not sent"},
      {"x {RETURN} y", "1:3 EXIT or RETURN stopped the script: the rest of the page, from line 1, "
                       "was not sent"},
      {"<p>a</p>{EXIT}\n\n", ""},
      {"{CALL f()}</body></html>\n{SUBROUTINE f()}{RETURN}", ""},
      {"no script at all\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    g_heard.clear();
    Expand(c.page);
    std::string heard;
    for (const Heard& h : g_heard)
      if (h.record == QUIVEX_RECORD_SCRIPT_STOPPED)
        heard = std::to_string(h.line) + ":" + std::to_string(h.column) + " " + h.text;
    EXPECT_EQ(heard, c.heard);
  }
}

}  // namespace
