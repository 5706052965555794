// quivex expand: one request from the command line, with server variables given by --var.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ini.h"
#include "serve_fixture.h"
#include "support/test_support.h"

namespace {

struct AddressCase {
  const char* vars;      // --var options
  const char* expected;  // the page: REMOTE_ADDR REMOTE_HOST
  const char* cIP;
  const char* cHost;
};

// REMOTE_HOST follows the address in use unless it is given too; the page, the .ini and
// the access log then name the same client.
TEST(Expand, RemoteHostFollowsTheAddressGiven) {
  const AddressCase cases[] = {
      {"", "127.0.0.1 127.0.0.1", "127.0.0.1", "127.0.0.1"},
      {"--var REMOTE_ADDR=1.2.3.4", "1.2.3.4 1.2.3.4", "1.2.3.4", "1.2.3.4"},
      {"--var REMOTE_ADDR=1.2.3.4 --var REMOTE_HOST=h.example", "1.2.3.4 h.example", "1.2.3.4",
       "h.example"},
      {"--var REMOTE_HOST=h.example --var REMOTE_ADDR=1.2.3.4", "1.2.3.4 h.example", "1.2.3.4",
       "h.example"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.vars);
    ScratchDir dir;
    WriteFile(dir / "page.htm", "<!Quivex>%REMOTE_ADDR% %REMOTE_HOST%");
    const std::string command = Quote(std::string(QUIVEX_BIN_DIR) + "/quivex") + " expand " +
                                Quote(dir / "page.htm") + " " + c.vars + " --registry " +
                                Quote(dir / "registry.reg") + " >" + Quote(dir / "out");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadFile(dir / "out"), std::string(9, ' ') + c.expected);
    IniSnapshot ini = IniSnapshot::Load((dir / "page.ini").c_str());
    char value[64];
    ini.ReadString("LastAccess", "cIP", "", value, sizeof value);
    EXPECT_STREQ(value, c.cIP);
    ini.ReadString("LastAccess", "cHost", "", value, sizeof value);
    EXPECT_STREQ(value, c.cHost);
    const std::string log = ReadFile(dir / "page.log");
    EXPECT_NE(log.find("\r\ncIP=" + std::string(c.cIP) + "\r\ncHost=" + c.cHost + "\r\n"),
              std::string::npos)
        << log;
  }
}

}  // namespace
