// Whole pages through Quivexpand: the script run, its joined output, the header side file
// and the error pages of 298 and 299.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/exports.h"
#include "core/settings.h"
#include "core/side_paths.h"
#include "expander/hand_over.h"
#include "support/test_support.h"

namespace {

struct Filter {
  HTTP_FILTER_CONTEXT pfc{};
  std::vector<std::unique_ptr<char[]>> blocks;
  bool fail = false;
  Filter() {
    pfc.ServerContext = this;
    pfc.AllocMem = [](HTTP_FILTER_CONTEXT* c, DWORD size, DWORD) -> void* {
      auto* self = static_cast<Filter*>(c->ServerContext);
      if (self->fail) return nullptr;
      self->blocks.emplace_back(new char[size]);
      return self->blocks.back().get();
    };
  }
};

class ExecutePage : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
    setenv("QUIVEX_PROFILE_DIR", dir.path().c_str(), 1);
    LoadSettings();
    g_Settings.ExpandByDefault = 1;
    g_Settings.ExecuteByDefault = 1;
    g_Settings.GenerateErrFiles = 0;  // messages to the captured console, not page.err
  }
  // The expanded text, or "(none)".
  std::string Expand(const std::string& content, Filter* filter) {
    const std::string page = dir / "page.htm";
    WriteFile(page, content);
    char path[256] = {};
    std::strncpy(path, page.c_str(), sizeof path - 1);
    std::string ini = dir / "page.ini", log = dir / "page.log", err = dir / "page.err";
    Quivexpand(nullptr, &filter->pfc, path, ini.data(), log.data(), err.data());
    return filter->pfc.pFilterContext ? static_cast<const char*>(filter->pfc.pFilterContext)
                                      : "(none)";
  }
  ScratchDir dir;
};

TEST_F(ExecutePage, ScriptOutputIsJoinedAndHeadersReachTheSideFile) {
  Filter filter;
  MessageCapture capture;
  const std::string out = Expand(
      "<!Quivex>{i=0}{WHILE i < 3}{i = i + 1}<{WRITE i}>{ENDWHILE}{HEADER 'X-Run', 'yes'}"
      "{CALL two(&t)}{WRITE t}{EXIT}{SUBROUTINE two(r)}{r = 2}{RETURN}",
      &filter);
  EXPECT_NE(out.find("<1><2><3>2"), std::string::npos) << out << capture.All();
  // The side file is named in the hand-over, after the text's NUL.
  const char* name = HandedOverHeaderFile(filter.pfc.pFilterContext);
  ASSERT_NE(name[0], '\0');
  EXPECT_NE(ReadFile(name).find("X-Run: yes"), std::string::npos);
}

// Regression: inside a SUBROUTINE the functions that work on the page being expanded took
// the subroutine's header for the page: DECODEDATE and DECODETIME fell back to the
// built-in formats instead of the page's [Log] ones, GRAPHCNT to the built-in digits, and
// GETFILENAMES gave "f(d)", "f(d).ini" and "f(d).log". They see the page at every level,
// while messages still name the subroutine (warning 159 of the LOG in it).
TEST_F(ExecutePage, FunctionsInsideASubroutineWorkOnThePage) {
  WriteFile(dir / "page.ini",
            "[Log]\ncDateFormat=%Y\ncTimeFormat=%H h\niDigitCnt=3\n[Digits]\nc4=/four.gif\n");
  Filter filter;
  MessageCapture capture;
  const std::string probe =
      "[{WRITE DECODEDATE(d, ''), ' ', DECODETIME(d, ''), ' ', GRAPHCNT(4, 0)}"
      "{GETFILENAMES(&p, &i, &l, &e)}{WRITE ' ', p, ' ', i, ' ', l}]";
  const std::string out =
      Expand("<!Quivex nolog>{d = 0x0A8B3C21}" + probe + "{CALL f(d)}{EXIT}{SUBROUTINE f(d)}" +
                 probe + "{LOG 'k', 'v'}{RETURN}",
             &filter);
  // 1 January 2010, 01:20:22; three digits, the 4 from the page's own image.
  const std::string seen = "[2010 01 h <img src=\"/0.gif\" alt=\"0\"><img src=\"/0.gif\" "
                           "alt=\"0\"><img src=\"/four.gif\" alt=\"4\"> " +
                           (dir / "page.htm") + " " + (dir / "page.ini") + " " +
                           (dir / "page.log") + "]";
  EXPECT_EQ(out, std::string(15, ' ') + seen + seen) << capture.All();
  EXPECT_TRUE(capture.Has("W159 - LOG command failed - logging disabled for 'f(d)'"))
      << capture.All();
}

TEST_F(ExecutePage, EmptyPageGivesTheErrorPageOf299) {
  Filter filter;
  MessageCapture capture;
  const std::string out = Expand("", &filter);
  EXPECT_TRUE(capture.Has("E299 - Quivexecute returned no memory block")) << capture.All();
  EXPECT_NE(out.find("<title>Quivex Error #299</title>"), std::string::npos) << out;
  EXPECT_NE(out.find("Quivex/2.17</a>"), std::string::npos) << out;
}

// Regression: when AllocMem failed for the result, the error page (itself from AllocMem)
// was lost too and the server sent the page's source. The error page needs no memory.
TEST_F(ExecutePage, FailedAllocMemGives298) {
  Filter filter;
  filter.fail = true;
  MessageCapture capture;
  const std::string out = Expand("{WRITE 'abc'}", &filter);
  EXPECT_NE(out.find("<title>Quivex Error #298</title></head><body><hr><h2>Out of memory - "
                     "Quivexecute output lost</h2>"),
            std::string::npos) << out;
  EXPECT_TRUE(capture.Has("E298 - AllocMem(pfc,5,0) failed - Quivexecute output lost"))
      << capture.All();
}

// Regression: four nested WHILEs at the default loop limit ran 17.85 million passes (42 s
// per request), and a negative iMaxLoop ran until the server stopped. A run has a
// wall-clock budget, MaxScriptSeconds, which the page's [Exec] iMaxScriptSeconds may lower
// but not raise; past it the run stops as EXIT does and what it wrote is sent.
TEST_F(ExecutePage, ScriptStopsAtItsWallClockBudget) {
  const std::string nested =
      "<!Quivex>before{a=0}{WHILE a < 65}{b=0}{WHILE b < 65}{c=0}{WHILE c < 65}{d=0}"
      "{WHILE d < 65}{d=d+1}{ENDWHILE}{c=c+1}{ENDWHILE}{b=b+1}{ENDWHILE}{a=a+1}{ENDWHILE}after";
  const std::string endless = "<!Quivex>before{WHILE 1}{ENDWHILE}after";
  // Inside a subroutine EXIT ends only the subroutine; the budget ends the whole run.
  const std::string inCall =
      "<!Quivex>before{CALL spin()}after{SUBROUTINE spin()}{WHILE 1}{ENDWHILE}{RETURN}";
  struct Case {
    const char* name;
    int32_t setting;      // MaxScriptSeconds
    const char* ini;      // the page's configuration file
    const std::string& page;
  };
  const Case cases[] = {
      {"four nested loops, page lowers 30 to 1", 30, "[Exec]\niMaxScriptSeconds=1\n", nested},
      {"no loop limit, page lowers 30 to 1", 30,
       "[Exec]\ncCmdStart={\ncCmdEnd=}\niMaxLoop=-1\niMaxScriptSeconds=1\n", endless},
      {"no loop limit, inside a subroutine", 30,
       "[Exec]\niMaxLoop=-1\niMaxScriptSeconds=1\n", inCall},
      {"the page cannot raise the setting", 1, "[Exec]\niMaxScriptSeconds=600\n", nested},
      {"nor remove it", 1, "[Exec]\niMaxScriptSeconds=0\n", nested},
      {"no budget set: the page sets one", 0, "[Exec]\niMaxScriptSeconds=1\n", nested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_Settings.MaxScriptSeconds = c.setting;
    WriteFile(dir / "page.ini", c.ini);
    Filter filter;
    MessageCapture capture;
    const auto start = std::chrono::steady_clock::now();
    const std::string out = Expand(c.page, &filter);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out, "         before") << capture.All();
    EXPECT_TRUE(capture.Has("E267 - Script stopped after 1 seconds")) << capture.All();
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

}  // namespace
