// Quivexpand on small page files: fallback chain, the failures that end an expansion
// (202-207), the hand-over in pFilterContext, and control tags and odd bytes end to end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/exports.h"
#include "core/settings.h"
#include "expander/failure_page.h"
#include "support/test_support.h"

namespace {

// A filter context whose AllocMem blocks are kept (and can be made to fail).
struct TestFilter {
  HTTP_FILTER_CONTEXT pfc{};
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<DWORD> sizes;
  bool fail = false;
  TestFilter() {
    pfc.ServerContext = this;
    pfc.AllocMem = [](HTTP_FILTER_CONTEXT* c, DWORD size, DWORD) -> void* {
      auto* self = static_cast<TestFilter*>(c->ServerContext);
      if (self->fail) return nullptr;
      self->blocks.emplace_back(new char[size]);
      self->sizes.push_back(size);
      return self->blocks.back().get();
    };
  }
};

struct Outcome {
  bool produced = false;
  std::string text;
  std::string pagePath;  // the path the server should open afterwards
  std::vector<DWORD> allocations;
};

class QuivexpandTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::unique_ptr<MessageCapture> messages;
  bool failAllocMem = false;

  void SetUp() override {
    setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
    setenv("QUIVEX_PROFILE_DIR", dir.path().c_str(), 1);
    LoadSettings();
    // The settings these pages rely on, whatever the registry held.
    g_Settings.ExpandByDefault = 1;
    g_Settings.ExecuteByDefault = 0;
    g_Settings.Log404Errors = 1;
    g_Settings.GenerateErrFiles = 0;  // messages to the captured console, not page.err
    g_Settings.D404Reply.fill('\0');
    g_Settings.S404Reply.fill('\0');
    messages = std::make_unique<MessageCapture>();
  }

  Outcome Expand(const std::string& page, EXTENSION_CONTROL_BLOCK* ecb = nullptr) {
    TestFilter filter;
    filter.fail = failAllocMem;
    char path[256] = {};
    std::strncpy(path, page.c_str(), sizeof path - 1);
    std::string ini = dir / "page.ini", log = dir / "page.log", err = dir / "page.err";
    Quivexpand(ecb, &filter.pfc, path, ini.data(), log.data(), err.data());
    Outcome o;
    o.pagePath = path;
    o.allocations = filter.sizes;
    if (filter.pfc.pFilterContext) {
      o.produced = true;
      o.text = static_cast<const char*>(filter.pfc.pFilterContext);
    }
    return o;
  }

  std::string Page(const std::string& name, const std::string& content) {
    std::string path = dir / name;
    WriteFile(path, content);
    return path;
  }
};

TEST_F(QuivexpandTest, NonExecutedPageIsHandedOverInItsOwnAllocMemBlock) {
  const std::string content = "<!---Quivex nolog --->\n<p>%NoSuchTag% 50% off</p>";
  Outcome o = Expand(Page("a.htm", content));
  ASSERT_TRUE(o.produced);
  EXPECT_EQ(o.text, std::string(22, ' ') + "\n<p>%NoSuchTag% 50% off</p>");
  ASSERT_EQ(o.allocations.size(), 1u);  // the output buffer itself, no further copy
  // and one byte for the hand-over's empty header-file path after the text's NUL
  EXPECT_EQ(o.allocations[0], content.size() + 8192 + 1);
}

TEST_F(QuivexpandTest, BareControlTagOnlyLeavesBlanks) {
  Outcome o = Expand(Page("b.htm", "<!Quivex>"));
  ASSERT_TRUE(o.produced);
  EXPECT_EQ(o.text, std::string(9, ' '));
}

TEST_F(QuivexpandTest, NulByteEndsThePage) {
  Outcome o = Expand(Page("c.htm", std::string("<!Quivex>abc\0def %x%", 20)));
  ASSERT_TRUE(o.produced);
  EXPECT_EQ(o.text, std::string(9, ' ') + "abc");
}

TEST_F(QuivexpandTest, NoexpandLeavesThePageToTheServer) {
  std::string page = Page("d.htm", "<!Quivex noexpand>%x%");
  Outcome o = Expand(page);
  EXPECT_FALSE(o.produced);
  EXPECT_EQ(o.pagePath, page);
  EXPECT_EQ(ReadFile(page), "<!Quivex noexpand>%x%");  // unchanged on disk too
}

TEST_F(QuivexpandTest, NoControlTagAndExpandByDefaultClearLeavesThePage) {
  g_Settings.ExpandByDefault = 0;
  Outcome o = Expand(Page("e.htm", "plain %x%"));
  EXPECT_FALSE(o.produced);
  EXPECT_TRUE(messages->Messages().empty()) << messages->All();
}

// A page left alone is remembered by its file's version once its file has been unchanged
// for two seconds; an edit of the same size that keeps even the modification time is
// still another version (its change time moved), so the new control tag is obeyed.
TEST_F(QuivexpandTest, UnexpandedPageEditedInPlaceIsExpandedOnTheNextRequest) {
  g_Settings.ExpandByDefault = 0;
  const std::string page = Page("left.htm", "<!Quivex     >ab%%");
  struct stat before;
  ASSERT_EQ(stat(page.c_str(), &before), 0);
  sleep(3);  // settled: the not-expanded answer below is remembered
  EXPECT_FALSE(Expand(page).produced);
  EXPECT_FALSE(Expand(page).produced);
  {
    int fd = open(page.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string edited = "<!Quivex expand>%%";  // the same 18 bytes
    ASSERT_EQ(write(fd, edited.data(), edited.size()), ssize_t(edited.size()));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
  }
  Outcome o = Expand(page);
  ASSERT_TRUE(o.produced);
  EXPECT_EQ(o.text, std::string(16, ' ') + "%");
}

TEST_F(QuivexpandTest, MissingPageWithDirectoryFallback) {
  std::strcpy(g_Settings.D404Reply.data(), "NOTFOUND.HTM");
  std::string fallback = Page("NOTFOUND.HTM", "<!Quivex>sorry");
  std::string requested = dir / "missing.htm";
  Outcome o = Expand(requested);
  EXPECT_EQ(o.pagePath, fallback);
  ASSERT_TRUE(o.produced);
  EXPECT_EQ(o.text, std::string(9, ' ') + "sorry");
  EXPECT_TRUE(messages->Has("E202 - File not found - '" + fallback + "' sent instead"))
      << messages->All();
}

TEST_F(QuivexpandTest, MissingPageFallsBackToS404Reply) {
  std::strcpy(g_Settings.D404Reply.data(), "NOTFOUND.HTM");  // absent from the directory
  std::string server404 = Page("server404.htm", "<!Quivex>gone");
  std::strcpy(g_Settings.S404Reply.data(), server404.c_str());
  Outcome o = Expand(dir / "missing.htm");
  EXPECT_EQ(o.pagePath, server404);
  EXPECT_TRUE(o.produced);
  EXPECT_TRUE(messages->Has("E202 - File not found - '" + server404 + "' sent instead"));
}

TEST_F(QuivexpandTest, MissingPageWithoutFallback) {
  Outcome o = Expand(dir / "missing.htm");
  EXPECT_FALSE(o.produced);
  EXPECT_EQ(o.pagePath, "");  // S404Reply, empty by default: the server answers itself
  EXPECT_TRUE(messages->Has("E202 - File not found - server error message sent instead"))
      << messages->All();
}

TEST_F(QuivexpandTest, MissingPageIsNotReportedWithoutLog404Errors) {
  g_Settings.Log404Errors = 0;
  Outcome o = Expand(dir / "missing.htm");
  EXPECT_FALSE(o.produced);
  EXPECT_TRUE(messages->Messages().empty()) << messages->All();
}

TEST_F(QuivexpandTest, FallbackPathThatDoesNotFitCountsAsMissing) {
  // A directory of ~200 characters and a D404Reply of 127: the joined path would pass 255.
  std::string deep = dir.path();
  while (deep.size() < 200) deep += "/dddddddddd";
  std::filesystem::create_directories(deep);
  std::string name(127, 'n');
  std::strcpy(g_Settings.D404Reply.data(), name.c_str());
  // The joined name cannot even be created (names stop at 255 bytes on most systems), so
  // only a buffer overrun could make it "exist"; the chain must go on to S404Reply.
  std::string server404 = Page("s.htm", "<!Quivex>s");
  std::strcpy(g_Settings.S404Reply.data(), server404.c_str());
  Outcome o = Expand(deep + "/missing.htm");
  EXPECT_EQ(o.pagePath, server404);
  EXPECT_TRUE(o.produced);
}

TEST_F(QuivexpandTest, PageThatCannotBeOpenedForWritingIs203) {
  std::string page;
  if (geteuid() == 0) {
    // Root may write any ordinary file: use a read-only sysfs attribute instead.
    page = "/sys/kernel/mm/transparent_hugepage/hpage_pmd_size";
    int fd = open(page.c_str(), O_RDWR);
    if (fd >= 0) close(fd);
    if (fd >= 0 || access(page.c_str(), R_OK) != 0)
      GTEST_SKIP() << "no file here that root cannot open for writing";
  } else {
    page = Page("ro.htm", "x");
    std::filesystem::permissions(page, std::filesystem::perms::owner_read);
  }
  Outcome o = Expand(page);
  EXPECT_FALSE(o.produced);
  EXPECT_TRUE(messages->Has("E203 - Failed opening '" + page + "' in Quivexpand()"))
      << messages->All();
}

// A page that cannot be read cannot be looked at either: it gets the error page rather
// than go out as it stands.
// Regression: a page the server could not open for writing (203) was sent as it stood,
// its command blocks included. A page with a tag or a command block to expand gets the
// error page (500, no path in it); one with nothing to expand still goes out as it is.
// Run in a child without root's rights, for which a read-only file stays read-only.
TEST_F(QuivexpandTest, ReadOnlyPageIsNeverSentAsItsSource) {
  struct Case {
    const char* content;
    bool errorPage;
  };
  const Case cases[] = {
      {"<!Quivex execute>{FILE '/etc/passwd'}", true},
      {"no control tag: commands run {x = 1}", true},
      {"<p>%REMOTE_ADDR%</p>", true},
      {"<p>100%% sure</p>", true},  // "%%" is a tag: one '%'
      {"<p>plain text, 50% off</p>", false},
      {"<p>%this is far too long to be a tag name at all%</p>", false},
      {"<!Quivex>{css: not run without execute}", false},
      {"<!Quivex noexpand>%REMOTE_ADDR% {x}", false},
  };
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  std::vector<std::string> pages;
  for (const Case& c : cases) {
    pages.push_back(Page("ro" + std::to_string(pages.size()) + ".htm", c.content));
    std::filesystem::permissions(pages.back(), std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::others_read);
  }
  auto child = [&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
    bool ok = true;
    for (size_t i = 0; i < pages.size(); ++i) {
      MessageCapture capture;
      Outcome o = Expand(pages[i]);
      const bool refused = capture.HasId("E203");
      const bool errorPage = o.produced && o.text == FailurePageText(203);
      if (!refused || errorPage != cases[i].errorPage || (o.produced && !errorPage)) {
        std::fprintf(stderr, "case %zu (%s): produced %d, error page %d\n%s\n", i,
                     cases[i].content, int(o.produced), int(errorPage), capture.All().c_str());
        ok = false;
      }
    }
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(QuivexpandTest, PageOf4GBIsTooLarge) {
  std::string page = Page("huge.htm", "");
  std::error_code ec;
  std::filesystem::resize_file(page, uint64_t(1) << 32, ec);  // sparse: no disk used
  if (ec) GTEST_SKIP() << "no sparse 4 GB file here: " << ec.message();
  Outcome o = Expand(page);
  EXPECT_EQ(o.text, FailurePageText(204));
  EXPECT_TRUE(messages->Has("W204 - File " + page + " is too large.")) << messages->All();
}

TEST_F(QuivexpandTest, PageBufferAllocationFailureIs205) {
  // A sparse page of 256 MB, and a child process whose address space cannot hold it.
  std::string page = Page("big.htm", "");
  std::filesystem::resize_file(page, uint64_t(256) << 20);
  auto child = [&] {
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_AS, &rl);
        MessageCapture capture;
        Outcome o = Expand(page);
        std::string expected = "E205 - GlobalAlloc(," + std::to_string((256u << 20) + 8192) +
                               ") failed.";
        std::fprintf(stderr, "%s", capture.All().c_str());
        std::_Exit(o.text == FailurePageText(205) && capture.Has(expected) ? 0 : 1);
      };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "E205");
}

TEST_F(QuivexpandTest, ShortReadIs206) {
  // A sysfs attribute: opens read-write for root, claims 4096 bytes and gives fewer.
  const char* attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  if (geteuid() != 0 || access(attribute, R_OK | W_OK) != 0)
    GTEST_SKIP() << "needs root and a writable sysfs attribute for a short read";
  Outcome o = Expand(attribute);
  EXPECT_FALSE(o.produced);
  EXPECT_TRUE(messages->Has(std::string("E206 - ") + attribute + " - ReadFile() failed."))
      << messages->All();
}

TEST_F(QuivexpandTest, OutputBufferFailureIs207AndNothingIsProduced) {
  failAllocMem = true;
  Outcome o = Expand(Page("f.htm", "<!Quivex>x"));
  EXPECT_FALSE(o.produced);
  EXPECT_TRUE(messages->Has("E207 - AllocMem(,8202,) failed.")) << messages->All();
}

TEST_F(QuivexpandTest, ExtensionExpandsDespiteNoexpand) {
  std::string page = Page("g.htm", "<!Quivex noexpand noexecute>body");
  EXTENSION_CONTROL_BLOCK ecb{};
  char empty[1] = "";
  ecb.lpszQueryString = empty;
  ecb.lpszMethod = empty;
  Outcome o = Expand(page, &ecb);
  ASSERT_TRUE(o.produced);
  EXPECT_NE(o.text.find("body"), std::string::npos);
}

// The visit's record is in the log before the page's script runs: the script sees it, and
// the zapping that made room for it is reported before the script's own messages.
TEST_F(QuivexpandTest, ScriptRunsAfterTheVisitsRecordIsWritten) {
  const std::string log = dir / "page.log";
  const std::string page =
      Page("r.htm", "<!Quivex execute>{WRITE FILESIZE('" + log + "')}");
  Outcome first = Expand(page);
  ASSERT_TRUE(first.produced);
  const std::string record = ReadFile(log);
  ASSERT_EQ(record.rfind("\r\n[1]\r\ncDate=", 0), 0u) << record;
  EXPECT_EQ(first.text, std::string(17, ' ') + std::to_string(record.size()));

  WriteFile(dir / "page.ini", "[Log]\niMaxLogFileSize=1\n");
  WriteFile(log, std::string(1025, 'x'));
  Page("r.htm", "<!Quivex execute>{EVENT INFORMATION, 50, 'script ran'}");
  MessageCapture capture;
  Expand(page);
  const std::vector<std::string> seen = capture.Messages();
  ASSERT_EQ(seen.size(), 2u) << capture.All();
  EXPECT_EQ(seen[0].rfind("I009 - The Log file ", 0), 0u) << capture.All();
  EXPECT_EQ(seen[1], "I050 - script ran");
  EXPECT_EQ(ReadFile(log).rfind("\r\n[1]\r\n", 0), 0u);  // the count came from a fresh .ini
}

TEST_F(QuivexpandTest, PagesOfArbitraryBytesNeverCrash) {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += char((i * 37 + 11) % 256);
  for (const std::string& content :
       {bytes, std::string(5000, '%'), std::string("<!---Quivex"), std::string("<!Quivex"),
        std::string("%") + std::string(40, 'a') + "%%%"}) {
    Outcome o = Expand(Page("any.htm", "<!Quivex>" + content));
    EXPECT_TRUE(o.produced);
  }
}

}  // namespace
