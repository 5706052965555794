// Twenty seconds of mixed load (static, tagged, counted, scripted pages and the extension
// with POST): every request succeeds and the server's memory stays flat after warm-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "support/test_support.h"

namespace {

// The bound on RSS growth after warm-up. Under AddressSanitizer freed memory sits in its
// quarantine (up to 256 MB) before it is reused, so there the bound only catches a gross
// leak; the normal build holds the server to the tight one.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kGrowthBoundKb = 64 * 1024;
#else
constexpr long kGrowthBoundKb = 8 * 1024;
#endif

struct Target {
  const char* method;
  const char* path;
  const char* body;
  const char* expect;  // a piece of the body every answer must hold
};

constexpr Target kMix[] = {
    {"GET", "/static.txt", "", "plain text"},
    {"GET", "/tagged.htm", "", "agent reliability-test"},
    {"GET", "/counted.htm", "", "visit "},
    {"GET", "/scripted.htm", "", "<td>50</td>"},
    {"POST", "/scripts/quivex/form.htm", "name=soak&x=1", "field name=soak"},
};

TEST(Soak, MixedLoadKeepsMemoryFlat) {
  ScratchDir scratch;
  WriteFile(scratch / "static.txt", "plain text\n");
  WriteFile(scratch / "tagged.htm", "<!Quivex nolog>agent %HTTP_USER_AGENT% at %CurrentAccessTime%\n");
  WriteFile(scratch / "counted.htm", "visit %CurrentCnt%\n");
  WriteFile(scratch / "counted.ini", "[Log]\r\niMaxLogFileSize=64\r\n");
  WriteFile(scratch / "scripted.htm",
            "<!Quivex execute nolog><table>{i=1}{WHILE i <= 50}<tr><td>{WRITE i}</td></tr>"
            "{i=i+1}{ENDWHILE}</table>\n");
  WriteFile(scratch / "form.htm", "<!Quivex nolog>field {WRITE GETFORMFIELD('name=', POST)}\n");
  ServerProcess server(scratch.path(), scratch / "registry.reg");
  server.Start();

  std::atomic<bool> stop{false};
  std::atomic<long> served{0}, failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      for (size_t n = c; !stop; ++n) {
        const Target& target = kMix[n % std::size(kMix)];
        HttpResult result = HttpRequest(server.port(), target.method, target.path, target.body);
        if (result.status == 200 && result.body.find(target.expect) != std::string::npos)
          ++served;
        else
          ++failed;
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(5));
  long warm = server.ResidentKilobytes();
  std::this_thread::sleep_for(std::chrono::seconds(15));
  long end = server.ResidentKilobytes();
  stop = true;
  for (auto& client : clients) client.join();

  std::printf("served %ld requests; RSS %ld kB after warm-up, %ld kB at the end\n",
              served.load(), warm, end);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(served.load(), 1000);
  EXPECT_LT(end - warm, kGrowthBoundKb) << "RSS grew from " << warm << " kB to " << end << " kB";
}

}  // namespace
