// Whole pages through Quivexpand: the script run, its joined output, the header side file
// and the error pages of 298 and 299.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "expander/header_list.h"
#include "server/exports.h"
#include "server/settings.h"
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
  char name[512];
  MakeHeaderFileName(&filter.pfc, name, sizeof name);
  EXPECT_NE(ReadFile(name).find("X-Run: yes"), std::string::npos);
}

TEST_F(ExecutePage, EmptyPageGivesTheErrorPageOf299) {
  Filter filter;
  MessageCapture capture;
  const std::string out = Expand("", &filter);
  EXPECT_TRUE(capture.Has("E299 - Quivexecute returned no memory block")) << capture.All();
  EXPECT_NE(out.find("<title>Quivex Error #299</title>"), std::string::npos) << out;
  EXPECT_NE(out.find("Quivex/2.17</a>"), std::string::npos) << out;
}

TEST_F(ExecutePage, FailedAllocMemGives298) {
  Filter filter;
  filter.fail = true;
  MessageCapture capture;
  EXPECT_EQ(Expand("{WRITE 'abc'}", &filter), "(none)");
  EXPECT_TRUE(capture.Has("E298 - AllocMem(pfc,5,0) failed - Quivexecute output lost"))
      << capture.All();
}

}  // namespace
