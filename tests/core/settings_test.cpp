// The load step of Settings from a registry file: defaults, the product key created when
// missing, the value rules (capacity, no type test, SkipDirectories, Log404Errors) and
// the three messages of unavailable keys.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "core/exports.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "platform/temp_dir.h"
#include "support/test_support.h"

namespace {

const char* kServer = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC]\n";
const char* kParameters =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters]\n";
const char* kProduct =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex]\n";

class SettingsTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string registry = dir / "registry.reg";

  void SetUp() override {
    setenv("QUIVEX_REGISTRY", registry.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    // Until the registry file is built the platform has no registry at all.
    if (RegistryFilePath()[0] == '\0') GTEST_SKIP() << "waits for the registry file";
  }
  // A registry file with the server's keys and the given product values (none: no key).
  void WriteRegistry(const std::string& parameters, const std::string& product) {
    WriteRegistry(parameters, product.c_str());
  }
  void WriteRegistry(const std::string& parameters, const char* product) {
    std::string text = "REGEDIT4\n\n";
    text += kServer;
    text += "\n";
    text += kParameters;
    text += parameters + "\n";
    if (product) text += std::string(kProduct) + product + "\n";
    WriteFile(registry, text);
  }
  static bool KeyExists(const char* path) {
    RegistryKey key = nullptr;
    bool ok = RegistryOpenKey(HKEY_LOCAL_MACHINE, path, false, &key);
    if (ok) RegistryCloseKey(key);
    return ok;
  }
};

TEST_F(SettingsTest, MissingProductKeyIsCreatedAndEverythingDefaults) {
  WriteRegistry("", nullptr);
  MessageCapture messages;
  LoadSettings();
  EXPECT_TRUE(messages.Messages().empty()) << messages.All();
  const std::string product = std::string(SERVER_KEY) + "\\Quivex";
  for (const char* sub : {"", "\\Subroutines", "\\Variables", "\\Tags", "\\Digits"})
    EXPECT_TRUE(KeyExists((product + sub).c_str())) << sub;
  EXPECT_NE(g_Settings.hProductKey, nullptr);
  EXPECT_NE(g_Settings.hTagsKey, nullptr);
  const Settings& s = g_Settings;
  EXPECT_STREQ(s.DefaultLoadFile.data(), "DEFAULT.HTM");
  EXPECT_STREQ(s.AdminName.data(), "Administrator");
  EXPECT_STREQ(s.TagStart.data(), "%");
  EXPECT_STREQ(s.TagEnd.data(), "%");
  EXPECT_STREQ(s.IgnoreAddress.data(), "0.0.0.0");
  // The extension lists keep their case: file names here tell ".htm" from ".HTM".
  EXPECT_STREQ(s.ExpandableExtensions.data(), ".htm,.html,.stm,.shtm,.shtml");
  EXPECT_STREQ(s.UnexpandableExtensions.data(), ".exe,.dll,.asp");
  EXPECT_STREQ(s.DateFormat.data(), "%A, %B %d, %Y.");
  EXPECT_STREQ(s.TimeFormat.data(), "%H:%M:%S");
  EXPECT_STREQ(s.CmdStart.data(), "{");
  EXPECT_STREQ(s.CmdEnd.data(), "}");
  EXPECT_STREQ(s.Digits[0].data(), "/0.gif");
  EXPECT_STREQ(s.Digits[9].data(), "/9.gif");
  EXPECT_EQ(s.iSkipDirectories, 0);
  EXPECT_EQ(s.DigitCnt, 5);
  EXPECT_EQ(s.MaxLogFileSize, 64);
  EXPECT_EQ(s.MaxLoop, 64);
  EXPECT_EQ(s.MaxScriptSeconds, 30);
  EXPECT_EQ(s.ExpandByDefault, 1);
  EXPECT_EQ(s.ExecuteByDefault, 0);
  EXPECT_EQ(s.Log404Errors, 1);  // absent value
  // TempDir absent: the private temporary directory, ending with the separator.
  char expected[128] = {};
  if (GetPrivateTempDir(expected, sizeof expected)) {
    EXPECT_STREQ(s.TempDir.data(), expected);
    EXPECT_EQ(std::string(s.TempDir.data()).back(), '/');
  } else {
    EXPECT_STREQ(s.TempDir.data(), "");  // no private directory to be had
  }
  EXPECT_STRNE(s.HostName.data(), "");  // the host's name, or "localhost"
}

TEST_F(SettingsTest, ValuesFromTheRegistry) {
  WriteRegistry("\"AdminName\"=\"Ada\"\n\"Default Load File\"=\"index.htm\"\n",
                "\"TagStart\"=\"[[\"\n"
                "\"DigitCnt\"=\"123456\"\n"
                "\"ExpandableExtensions\"=\"" + std::string(128, 'x') + "\"\n"
                "\"UnexpandableExtensions\"=\".Cgi\"\n"
                "\"MaxLoop\"=dword:00000010\n"
                "\"MaxScriptSeconds\"=dword:00000000\n"
                "\"Log404Errors\"=dword:00000000\n"
                "\"TempDir\"=\"/var/tmp/q/\"\n"
                "\"CmdStart\"=\"<%\"\n");
  WriteFile(registry, ReadFile(registry) + "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\"
                                           "Services\\W3SVC\\Quivex\\Digits]\n\"3\"=\"/d/3.gif\"\n");
  LoadSettings();
  const Settings& s = g_Settings;
  EXPECT_STREQ(s.AdminName.data(), "Ada");
  EXPECT_STREQ(s.DefaultLoadFile.data(), "INDEX.HTM");
  EXPECT_STREQ(s.TagStart.data(), "[[");
  EXPECT_STREQ(s.TagEnd.data(), "%");                       // absent: its own default
  EXPECT_EQ(s.DigitCnt, 5);                                 // longer than 4 bytes: absent
  EXPECT_STREQ(s.ExpandableExtensions.data(), ".htm,.html,.stm,.shtm,.shtml");  // too long
  EXPECT_STREQ(s.UnexpandableExtensions.data(), ".Cgi");  // as written
  EXPECT_EQ(s.MaxLoop, 16);
  EXPECT_EQ(s.MaxScriptSeconds, 0);
  EXPECT_EQ(s.Log404Errors, 0);
  EXPECT_STREQ(s.TempDir.data(), "/var/tmp/q/");
  EXPECT_STREQ(s.CmdStart.data(), "<%");
  EXPECT_STREQ(s.Digits[3].data(), "/d/3.gif");
  EXPECT_STREQ(s.Digits[4].data(), "/4.gif");
}

struct SkipCase {
  const char* name;
  const char* value;  // registry line, or null for no value
  std::vector<std::string> entries;
};

class SkipDirectoriesTest : public SettingsTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipDirectoriesTest, SplitsTheUpperCasedValue) {
  const SkipCase& c = GetParam();
  WriteRegistry("", c.value ? c.value : "");
  LoadSettings();
  ASSERT_EQ(g_Settings.iSkipDirectories, int(c.entries.size()));
  for (size_t i = 0; i < c.entries.size(); ++i)
    EXPECT_EQ(std::string(g_Settings.SkipDirectories[i].data()), c.entries[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Values, SkipDirectoriesTest,
    ::testing::Values(
        SkipCase{"Absent", nullptr, {}},
        SkipCase{"Empty", "\"SkipDirectories\"=\"\"\n", {""}},
        SkipCase{"UpperCased", "\"SkipDirectories\"=\"\\\\cgi\\\\\"\n", {"\\CGI\\"}},
        SkipCase{"EmptyAroundCommas", "\"SkipDirectories\"=\",\\\\private\\\\,\"\n",
                 {"", "\\PRIVATE\\", ""}},
        SkipCase{"AtMostSixteen", "\"SkipDirectories\"=\"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r\"\n",
                 {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
                  "P"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, ServerKeyMissingIs201AndDefaults) {
  WriteFile(registry, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n");
  MessageCapture messages;
  LoadSettings();
  EXPECT_TRUE(messages.Has("E201 - RegOpenKeyEx(W3SVC) failed")) << messages.All();
  EXPECT_EQ(g_Settings.hProductKey, nullptr);
  EXPECT_EQ(g_Settings.Log404Errors, 0);
  EXPECT_STREQ(g_Settings.TempDir.data(), "");
}

TEST_F(SettingsTest, ParametersKeyMissingIs200AndTheProductKeyIsStillRead) {
  WriteFile(registry, std::string("REGEDIT4\n\n") + kServer + "\n" + kProduct +
                          "\"AdminName\"=\"ignored\"\n\"TagEnd\"=\"]]\"\n");
  MessageCapture messages;
  LoadSettings();
  EXPECT_TRUE(messages.Has(
      "E200 - RegOpenKeyEx(W3SVC\\Parameters) failed - check your IIS installation"))
      << messages.All();
  EXPECT_STREQ(g_Settings.AdminName.data(), "Administrator");
  EXPECT_STREQ(g_Settings.TagEnd.data(), "]]");
}

TEST_F(SettingsTest, ProductKeyThatCannotBeCreatedIs102) {
  WriteRegistry("\"AdminName\"=\"Ada\"\n", nullptr);
  // A child that may not write files larger than the registry already is: creating the
  // product key must fail, while reading still works. Messages go through a pipe.
  auto child = [&] {
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(3);
    SetDebugMode(fds[1]);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{rlim_t(ReadFile(registry).size()), rlim_t(ReadFile(registry).size())};
    setrlimit(RLIMIT_FSIZE, &rl);
    LoadSettings();
    close(fds[1]);
    char text[4096] = {};
    ssize_t n = read(fds[0], text, sizeof text - 1);
    std::string all(text, n > 0 ? size_t(n) : 0);
    bool ok = all.find("W102 RegCreateKeyEx(W3SVC\\Quivex) failed - using defaults\n") !=
                  std::string::npos &&
              g_Settings.hProductKey == nullptr && g_Settings.Log404Errors == 0 &&
              std::string(g_Settings.AdminName.data()) == "Ada";
    std::fprintf(stderr, "%s", all.c_str());
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "W102");
}

TEST_F(SettingsTest, OnlyProcessAttachLoads) {
  WriteRegistry("", "\"MaxLoop\"=dword:00000007\n");
  EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  EXPECT_EQ(g_Settings.MaxLoop, 7);
  WriteRegistry("", "\"MaxLoop\"=dword:00000009\n");
  for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
  EXPECT_EQ(g_Settings.MaxLoop, 7);
}

}  // namespace
