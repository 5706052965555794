// The Win32 platform layer against the system itself: the registry read back through the
// registry functions and checked with reg query, the project's INI reader against
// GetPrivateProfileString on the same files, INI writes from several processes at once,
// the event source, and directory searches.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventlog.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "core/report.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace {

// What a command prints, through cmd's pipe.
std::string CommandOutput(const std::string& command) {
  std::string out;
  // Text mode turns CR LF into LF, and only standard output is caught. When the command cannot
  // start the result is empty, so a search in it finds nothing.
  FILE* pipe = _popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  _pclose(pipe);
  return out;
}

// A key of its own below HKLM\SOFTWARE, removed at the end.
class ScratchKey {
 public:
  ScratchKey() {
    // Process id and tick count keep test runs at the same time, and tests within one run, from
    // sharing a key.
    path_ = "SOFTWARE\\QuivexTest\\" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount());
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key_, nullptr);
  }
  ~ScratchKey() {
    // The handle is closed before the key goes. RegDeleteTreeA also takes the keys that a test
    // created below this one, which a plain RegDeleteKeyA would refuse to do.
    if (key_) RegCloseKey(key_);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, path_.c_str());
  }
  HKEY key() const { return key_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  HKEY key_ = nullptr;
};

TEST(Win32Registry, ValuesOfEveryTypeReadBackThroughTheRegistryFunctions) {
  // Two values are written through the project's functions and three through the system's, then
  // all five are read back, listed by index and finally compared with what reg query prints. A
  // mistake made alike in the project's writing and reading would still show in that last step.
  ScratchKey scratch;
  ASSERT_NE(scratch.key(), nullptr);
  RegistryKey key = nullptr;
  ASSERT_TRUE(RegistryOpenKey(HKEY_LOCAL_MACHINE, scratch.path().c_str(), true, &key));
  ASSERT_TRUE(RegistrySetString(key, "Text", "hello"));
  ASSERT_TRUE(RegistrySetNumber(key, "Number", 42));
  const char expand[] = "%TEMP%\\x";
  const char multi[] = "a\0bb\0";  // with the array's own NUL: the closing empty text
  const unsigned char binary[] = {0x01, 0x02, 0xFF};
  RegSetValueExA(scratch.key(), "Expand", 0, REG_EXPAND_SZ,
                 reinterpret_cast<const BYTE*>(expand), sizeof expand);
  RegSetValueExA(scratch.key(), "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                 sizeof multi);
  RegSetValueExA(scratch.key(), "Binary", 0, REG_BINARY, binary, sizeof binary);

  // data is the raw content with its closing NULs: "hello" takes 6 bytes, the number 42 is 2a 00
  // 00 00 with the low byte first, and the multi-string is a, NUL, b, b, NUL, NUL, also 6 bytes.
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"Text", REG_SZ, std::string("hello", 6)},
      {"NUMBER", REG_DWORD, std::string("\x2a\0\0\0", 4)},  // names ignore case
      {"Expand", REG_EXPAND_SZ, std::string(expand, sizeof expand)},
      {"Multi", REG_MULTI_SZ, std::string(multi, sizeof multi)},
      {"Binary", REG_BINARY, std::string("\x01\x02\xff", 3)},
  };
  for (const Case& c : cases) {
    char data[64] = {};
    // size goes in as the room in data and comes back as the bytes stored, so it is set anew for
    // each value.
    uint32_t type = 0, size = sizeof data;
    ASSERT_TRUE(RegistryQueryValue(key, c.name, &type, data, &size)) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(std::string(data, size), c.data) << c.name;
    // One byte too few must fail and still tell the full size: "Text" is offered 5 bytes and
    // reports 6, with which a caller can try again.
    uint32_t small = uint32_t(c.data.size() - 1);
    EXPECT_FALSE(RegistryQueryValue(key, c.name, &type, data, &small)) << c.name;
    EXPECT_EQ(small, c.data.size()) << c.name << ": the size needed";
  }
  uint32_t size = 4;
  char data[4];
  EXPECT_FALSE(RegistryQueryValue(key, "Absent", nullptr, data, &size));

  std::vector<std::string> names;
  // The number of values is not asked for; the first index past the last value makes
  // RegistryEnumValue() fail and ends the loop.
  for (uint32_t i = 0;; ++i) {
    char name[64];
    // nameSize goes in as the buffer's size and comes back as the name's length without its NUL,
    // so it has to be set again in each round.
    uint32_t nameSize = sizeof name, type = 0, dataSize = sizeof data;
    char value[64];
    dataSize = sizeof value;
    if (!RegistryEnumValue(key, i, name, &nameSize, &type, value, &dataSize)) break;
    EXPECT_EQ(nameSize, std::strlen(name));
    names.push_back(name);
  }
  // The registry promises no order of values. Sorting makes the comparison independent of it, with
  // capitals before small letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Binary", "Expand", "Multi", "Number", "Text"}));
  RegistryCloseKey(key);

  // reg query sets four spaces between name, type and data. It prints 42 as 0x2a, leaves %TEMP%
  // unexpanded and joins the parts of a multi-string with a visible \0, hence the doubled
  // backslash in the expected line.
  std::string listed = CommandOutput("reg query HKLM\\" + scratch.path());
  for (const char* line : {"Text    REG_SZ    hello", "Number    REG_DWORD    0x2a",
                           "Expand    REG_EXPAND_SZ    %TEMP%\\x", "Multi    REG_MULTI_SZ    a\\0bb",
                           "Binary    REG_BINARY    0102FF"})
    EXPECT_NE(listed.find(line), std::string::npos) << line << "\n" << listed;
}

TEST(Win32Registry, OpenFailsForAMissingKeyAndCreateMakesIt) {
  ScratchKey scratch;
  RegistryKey key = nullptr;
  // Two levels are missing here, so the creation below has to make New as well as Deeper in one
  // call.
  std::string below = scratch.path() + "\\New\\Deeper";
  EXPECT_FALSE(RegistryOpenKey(HKEY_LOCAL_MACHINE, below.c_str(), false, &key));
  // A failed open must leave the caller's handle null and not some value that could be closed by
  // mistake.
  EXPECT_EQ(key, nullptr);
  ASSERT_TRUE(RegistryCreateKey(HKEY_LOCAL_MACHINE, below.c_str(), &key));
  RegistryCloseKey(key);
  EXPECT_TRUE(RegistryOpenKey(HKEY_LOCAL_MACHINE, below.c_str(), false, &key));
  RegistryCloseKey(key);
  EXPECT_NE(CommandOutput("reg query HKLM\\" + scratch.path() + " /s").find("\\New\\Deeper"),
            std::string::npos);
}

// The settings come from the web server's key in the system registry, as an
// administrator's regedit or .reg file leaves them.
TEST(Win32Settings, LoadReadsTheServerKeyAndCreatesTheProductKey) {
  // LoadSettings() takes no path, so the test works on the machine's own W3SVC key and needs the
  // rights to write there. It removes the Quivex key both before and after.
  const std::string server = "SYSTEM\\CurrentControlSet\\Services\\W3SVC";
  HKEY params = nullptr, product = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (server + "\\Parameters").c_str(), 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &params, nullptr),
            ERROR_SUCCESS);
  // Values left by an earlier run would hide the defaults checked below, so the product's key
  // starts empty.
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, (server + "\\Quivex").c_str());
  // The sizes of REG_SZ data count the closing NUL: 9 letters and 1 make 10 here, and "[[" below
  // takes 3.
  RegSetValueExA(params, "AdminName", 0, REG_SZ, reinterpret_cast<const BYTE*>("Webmaster"), 10);
  RegCloseKey(params);
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (server + "\\Quivex").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &product, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(product, "TagStart", 0, REG_SZ, reinterpret_cast<const BYTE*>("[["), 3);
  // The commas split this text into three entries, "", "\cgi\" and "", and the middle one is
  // expected in capitals, which is why entry 1 is compared with "\CGI\".
  RegSetValueExA(product, "SkipDirectories", 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(",\\cgi\\,"), 8);
  // The type is wrong on purpose: a number stored as text must be passed over, so that DigitCnt
  // keeps its default of 5, while the REG_DWORD MaxLoop below is taken as 7.
  RegSetValueExA(product, "DigitCnt", 0, REG_SZ, reinterpret_cast<const BYTE*>("123456"), 7);
  DWORD maxLoop = 7;
  RegSetValueExA(product, "MaxLoop", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&maxLoop), 4);
  RegCloseKey(product);

  LoadSettings();
  EXPECT_STREQ(g_Settings.AdminName.data(), "Webmaster");
  EXPECT_STREQ(g_Settings.TagStart.data(), "[[");
  // TagEnd was never written, nor was Log404Errors, so these two checks show the defaults that
  // stay when a value is absent.
  EXPECT_STREQ(g_Settings.TagEnd.data(), "%");
  ASSERT_EQ(g_Settings.iSkipDirectories, 3);
  EXPECT_STREQ(g_Settings.SkipDirectories[1].data(), "\\CGI\\");
  EXPECT_EQ(g_Settings.DigitCnt, 5) << "a string value is no number";
  EXPECT_EQ(g_Settings.MaxLoop, 7);
  EXPECT_EQ(g_Settings.Log404Errors, 1);
  char temp[MAX_PATH + 1];
  GetTempPathA(sizeof temp, temp);
  EXPECT_STREQ(g_Settings.TempDir.data(), temp) << "the system's temporary path, with its '\\'";
  // Only the bare product key was made above, so any of these four keys found now comes from
  // LoadSettings().
  for (const char* sub : {"Subroutines", "Variables", "Tags", "Digits"}) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (server + "\\Quivex\\" + sub).c_str(), 0,
                            KEY_READ, &k),
              ERROR_SUCCESS)
        << sub << " is created at load";
    if (k) RegCloseKey(k);
  }
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, (server + "\\Quivex").c_str());
}

// INI files -------------------------------------------------------------------------

// Every INI rule the module relies on, in files that both readers read.
const char* kIniFiles[] = {
    "; leading comment\r\n"
    "top=before any section\r\n"
    "[Config]\r\n"
    "  cTagStart  =  <%  \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "no equals sign here\r\n"
    "; comment in section\r\n"
    "k = v = w\r\n"
    "Number=42\r\n"
    "Negative=-17\r\n"
    "Trailing=12abc\r\n"
    "Word=abc\r\n"
    "Long=0123456789abcdefghij\r\n"
    "[ Spaced Section ]\r\n"
    "key=spaced\r\n"
    "[config]\r\n"
    "dup=later section\r\n"
    "extra=from the second [config]\r\n",
    // LF line ends, no final line end, blank lines
    "[Access]\n\niCount = 7\n\n[LastAccess]\ncDate=Monday\ncHost=\"h\"",
};

struct IniQuery {
  const char* section;
  const char* key;
};

// Every pair is asked of both files, so a section that only one of them has also tests the
// default. The list varies the case of names, puts spaces around them, and asks for keys that are
// absent, repeated or stand on a line without '='.
const IniQuery kQueries[] = {
    {"Config", "cTagStart"}, {"CONFIG", "ctagstart"}, {"Config", "Quoted"},
    {"Config", "Half"},      {"Config", "Empty"},     {"Config", "dup"},
    {"Config", "k"},         {"Config", "Number"},    {"Config", "Negative"},
    {"Config", "Trailing"},  {"Config", "Word"},      {"Config", "Long"},
    {"Config", "missing"},   {"Config", "extra"},     {"Config", "no equals sign here"},
    {"Spaced Section", "key"}, {" Spaced Section ", "key"}, {"Missing", "key"},
    {"Config", " cTagStart "}, {"Access", "iCount"}, {"LastAccess", "cDate"},
    {"LastAccess", "cHost"},
};

// No expected values are written down: the system's own functions give the answer for each query,
// and the project's reader has to match both the text and the returned length.
TEST(Win32Ini, ReadsAgreeWithGetPrivateProfileString) {
  ScratchDir dir;
  int fileNumber = 0;
  for (const char* content : kIniFiles) {
    const std::string file = dir / ("f" + std::to_string(++fileNumber) + ".ini");
    WriteFile(file, content);
    for (const IniQuery& q : kQueries) {
      // 256 holds every value whole, 5 cuts to four characters ("0123" for Long), and 1 leaves
      // room for the closing NUL alone.
      for (size_t size : {size_t(256), size_t(5), size_t(1)}) {
        char ours[256], system[256];
        // Filled with 'x', a buffer that a reader never touched cannot pass for an empty value,
        // which matters most at size 1.
        std::memset(ours, 'x', sizeof ours);
        std::memset(system, 'x', sizeof system);
        size_t n = IniReadString(q.section, q.key, "DEF", ours, size, file.c_str());
        DWORD m = GetPrivateProfileStringA(q.section, q.key, "DEF", system, DWORD(size),
                                           file.c_str());
        EXPECT_EQ(std::string(ours), std::string(system))
            << "[" << q.section << "] " << q.key << " size " << size << " in f" << fileNumber;
        EXPECT_EQ(n, m) << "[" << q.section << "] " << q.key << " size " << size;
      }
      // GetPrivateProfileIntA returns an unsigned number; the cast brings back -17 for Negative
      // and -5 for the default.
      EXPECT_EQ(IniReadInt(q.section, q.key, -5, file.c_str()),
                int(GetPrivateProfileIntA(q.section, q.key, -5, file.c_str())))
          << "[" << q.section << "] " << q.key;
    }
    for (const char* section : {"Config", "config", "Access", "LastAccess", "Missing"}) {
      char ours[512], system[512];
      size_t n = IniReadKeys(section, ours, sizeof ours, file.c_str());
      // A null key asks the system for all key names of the section, each closed by a NUL. The
      // texts are therefore compared by their lengths, as a plain C string would end after the
      // first name.
      DWORD m = GetPrivateProfileStringA(section, nullptr, "", system, sizeof system,
                                         file.c_str());
      EXPECT_EQ(std::string(ours, n), std::string(system, m)) << "keys of [" << section << "]";
    }
  }
}

TEST(Win32Ini, WritesReadBackBothWays) {
  ScratchDir dir;
  const std::string file = dir / "w.ini";
  WriteFile(file, "; kept\r\n[Config]\r\ncA=1\r\n");
  // Case makes no difference to section or key: "CA" must replace cA, and "config" below must find
  // [Config] and not open a second section.
  ASSERT_TRUE(IniWriteString("Config", "CA", "two", file.c_str()));      // replaced in place
  ASSERT_TRUE(IniWriteString("config", "cB", "  spaced  ", file.c_str()));
  ASSERT_TRUE(IniWriteString("New", "k", "line\r\nbreak", file.c_str()));
  char value[64];
  GetPrivateProfileStringA("Config", "cA", "", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "two");
  GetPrivateProfileStringA("New", "k", "", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "line  break") << "a written value never spans lines";
  // Position 0 means that the comment is still the first thing in the file after three writes.
  EXPECT_EQ(ReadFile(file).find("; kept"), 0u);

  // Now the other direction: the system writes and the project's reader, asked in capitals, has to
  // find it.
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "fromSystem", "yes", file.c_str()));
  IniReadString("OTHER", "FROMSYSTEM", "", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "yes");
}

// A name without a directory is looked for where the system looks: the Windows directory.
TEST(Win32Ini, BareNamesLiveInTheWindowsDirectory) {
  const char* name = "quivex-test-bare.ini";
  ASSERT_TRUE(IniWriteString("S", "k", "v", name));
  char value[16];
  // The system gets the same bare name, so it finds the value only if both look in the same
  // directory.
  GetPrivateProfileStringA("S", "k", "", value, sizeof value, name);
  EXPECT_STREQ(value, "v");
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string path = std::string(windows) + "\\" + name;
  EXPECT_TRUE(PathExists(path)) << path;
  // The file lies outside any scratch directory, so the test has to remove it itself.
  DeleteFileA(path.c_str());
}

// One counter, incremented by several processes (this program again) and threads at once:
// no increment is lost, no reader ever sees the file missing, no temporary file is left.
constexpr int kChildren = 3, kThreads = 2, kIncrements = 40;

void Increment(const char* file) {
  for (int i = 0; i < kIncrements; ++i) {
    // Reading and writing belong to one transaction. With IniReadInt() and IniWriteString() used
    // separately, two writers could both read 5 and both store 6, and one increment would be gone.
    IniTransaction t(file);
    // A failed ASSERT only leaves Increment(). In a child process it also makes the exit code
    // nonzero, which the parent checks.
    ASSERT_TRUE(t.Locked());
    int n = t.ReadInt("Access", "iCount", 0);
    char text[16];
    std::snprintf(text, sizeof text, "%d", n + 1);
    ASSERT_TRUE(t.WriteString("Access", "iCount", text));
    ASSERT_TRUE(t.Commit());
  }
}

TEST(Win32IniChild, Increment) {
  const char* file = std::getenv("QUIVEX_TEST_COUNTER");
  // In an ordinary run the variable is not set and the test is skipped; it works only in the
  // processes that ProcessesAndThreadsCountExactly starts.
  if (!file) GTEST_SKIP() << "run by Win32Ini.ProcessesAndThreadsCountExactly";
  Increment(file);
}

TEST(Win32Ini, ProcessesAndThreadsCountExactly) {
  ScratchDir dir;
  const std::string file = dir / "count.ini";
  WriteFile(file, "[Access]\r\niCount=0\r\n");
  // Children inherit this variable. The parent's own getenv reads the C library's copy of the
  // environment, which this call does not change, so the child test stays skipped in the parent.
  SetEnvironmentVariableA("QUIVEX_TEST_COUNTER", file.c_str());
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command = std::string("\"") + self + "\" --gtest_filter=Win32IniChild.Increment";
  std::vector<PROCESS_INFORMATION> children;
  for (int c = 0; c < kChildren; ++c) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessA wants a command line it may write to, so each child gets a copy of its own.
    std::string line = command;
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &si, &pi));
    children.push_back(pi);
  }
  std::atomic<bool> done{false};
  std::atomic<int> lastSeen{0}, wentBack{0}, missing{0};
  // The reader runs beside all writers. Counts of 5, 6, 6, 7 leave both error counters at 0, while
  // a -1 after the 7 means that no count could be read and adds one to each.
  std::thread reader([&] {
    while (!done) {
      int n = IniReadInt("Access", "iCount", -1, file.c_str());
      if (n < 0) ++missing;
      if (n < lastSeen) ++wentBack;
      lastSeen = n;
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Increment, file.c_str());
  for (auto& t : threads) t.join();
  for (auto& pi : children) {
    WaitForSingleObject(pi.hProcess, 120000);
    // The code starts as a failure. A child still running after the two minutes gives
    // STILL_ACTIVE, which is not 0 either, so a hang fails the test too.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  // The reader is stopped only after every thread and child has been waited for, so it watches the
  // file through all the writes.
  done = true;
  reader.join();
  // Three children and two threads with 40 increments each make 200; one lost update would leave
  // less.
  EXPECT_EQ(IniReadInt("Access", "iCount", -1, file.c_str()), (kChildren + kThreads) * kIncrements);
  EXPECT_EQ(missing, 0) << "a reader saw no file";
  EXPECT_EQ(wentBack, 0) << "a reader saw an older count after a newer one";
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir / "*").c_str(), &found);
  std::vector<std::string> names;
  // FindFirstFileA has already filled in the first entry, so it is stored before the next one is
  // asked for.
  do names.push_back(found.cFileName); while (FindNextFileA(h, &found));
  FindClose(h);
  std::sort(names.begin(), names.end());
  // The lock file is expected to stay beside the counter; a temporary file left by a write would
  // add a name and fail here.
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Quivex.lck", "count.ini"}));
}

// A replace waits for a reader that holds the file open, then goes through.
TEST(Win32Ini, ReplaceWaitsForAnOpenReader) {
  ScratchDir dir;
  const std::string file = dir / "held.ini";
  WriteFile(file, "[S]\r\nk=old\r\n");
  // This handle stays open while the writer starts, so the replace can meet a file that is in use.
  File reader = File::Open(file.c_str(), File::Mode::ReadExisting);
  ASSERT_TRUE(reader.IsOpen());
  std::atomic<bool> written{false};
  std::thread writer([&] { written = IniWriteString("S", "k", "new", file.c_str()); });
  // The pause gives the writer time to reach the open file before the reader lets go of it.
  Sleep(200);
  reader.Close();
  writer.join();
  EXPECT_TRUE(written);
  char value[16];
  GetPrivateProfileStringA("S", "k", "", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "new");
}

// Regression: READINIORREG and WRITEINIORREG on a device or a pipe were not refused here as
// POSIX refuses them (error 288): the attributes of NUL, CON or Wine's Z:\dev\zero cannot
// be read, and such a path read as a missing file. Every read and write of one is refused
// as no regular file, and a named pipe is not even connected to; a missing file still
// reads as missing, and a file on disk as itself.
TEST(Win32Ini, DevicesAndPipesAreRefusedAsNoRegularFiles) {
  const char* pipeName = "\\\\.\\pipe\\quivex-test-ini";
  // PIPE_NOWAIT makes ConnectNamedPipe return at once. Without it the check after the loop would
  // wait for a client that must never come.
  HANDLE pipe = CreateNamedPipeA(pipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1,
                                 512, 512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::vector<std::string> devices = {"NUL", "\\\\.\\NUL", "CON", "COM1", pipeName};
  const DWORD unixDevices = GetFileAttributesA("Z:\\dev");  // Wine's drive of the Unix root
  // Outside Wine there is normally no such directory, so the two Unix devices are added only where
  // it exists.
  if (unixDevices != INVALID_FILE_ATTRIBUTES && (unixDevices & FILE_ATTRIBUTE_DIRECTORY))
    devices.insert(devices.end(), {"Z:\\dev\\zero", "Z:\\dev\\null"});
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    char value[16];
    IniReadString("S", "k", "none", value, sizeof value, device.c_str());
    EXPECT_STREQ(value, "none");
    // LastIniRefusal() tells of the latest INI call, so it is read straight after each one. A
    // snapshot carries its own refusal and is asked directly.
    EXPECT_EQ(LastIniRefusal(), IniRefusal::NotRegularFile);
    EXPECT_EQ(IniSnapshot::Load(device.c_str()).Refusal(), IniRefusal::NotRegularFile);
    EXPECT_FALSE(IniWriteString("S", "k", "v", device.c_str()));
    EXPECT_EQ(LastIniRefusal(), IniRefusal::NotRegularFile);
    IniTransaction transaction(device.c_str());
    EXPECT_FALSE(transaction.Locked());
    EXPECT_EQ(LastIniRefusal(), IniRefusal::NotRegularFile);
  }
  // On a pipe in this mode the call fails either way and the error tells why: ERROR_PIPE_LISTENING
  // when no client has connected, another code if one of the calls above had opened the pipe.
  EXPECT_FALSE(ConnectNamedPipe(pipe, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_LISTENING)) << "no client ever came";
  CloseHandle(pipe);

  ScratchDir dir;
  const std::string file = dir / "real.ini", missing = dir / "missing.ini";
  WriteFile(file, "[S]\r\nk=disk\r\n");
  char value[16];
  IniReadString("S", "k", "none", value, sizeof value, missing.c_str());
  EXPECT_STREQ(value, "none");
  // The last refusal was NotRegularFile, so None here shows that reading a missing file clears it
  // and is itself no refusal.
  EXPECT_EQ(LastIniRefusal(), IniRefusal::None);
  IniReadString("S", "k", "none", value, sizeof value, file.c_str());
  EXPECT_STREQ(value, "disk");
  EXPECT_TRUE(IniWriteString("S", "k", "again", file.c_str()));
  EXPECT_EQ(LastIniRefusal(), IniRefusal::None);
}

// Event log, files ----------------------------------------------------------------------

TEST(Win32EventLog, TheQuivexSourceRegistersAndReports) {
  EventSource source = RegisterEventSourceNamed("Quivex");
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(ReportEventText(source, 1, 201, "\r\nRegOpenKeyEx(W3SVC) failed"));
  EXPECT_TRUE(ReportEventText(source, 8, 7, "kind 8 is reported as it is"));
}

// Run with WINEDEBUG=+eventlog: Wine writes each reported string to its debug output,
// where the test's ctest entry looks for it.
TEST(Win32EventLog, ReportMessageWithoutFileOrConsoleGoesToTheEventLog) {
  // The source has to be registered before the message. ReportMessage() gets a null error file and
  // no capture is started here, which leaves the event log. The '%' in the page's name stands in
  // both argument and context and must come out as it is.
  RegisterProductEventSource();
  ReportMessage(MSG_ERROR, 203, "Failed opening '%s' in Quivexpand()", "C:\\WWW\\100%.HTM",
                "C:\\WWW\\100%.HTM", nullptr, 0);
}

TEST(Win32Files, SearchesMatchAsTheSystemDoes) {
  ScratchDir dir;
  for (const char* name : {"Page.HTM", "other.htm", "note.txt", "NoDot"})
    WriteFile(dir / name, "x");
  auto search = [&](const std::string& pattern) {
    std::vector<std::string> names;
    DirectorySearch s;
    char name[MAX_PATH];
    // First() already delivers a name, so the loop stores it before it calls Next(); with no match
    // the body never runs and the list stays empty.
    for (bool more = s.First((dir / pattern).c_str(), name, sizeof name); more;
         more = s.Next(name, sizeof name))
      names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(search("*.htm"), (std::vector<std::string>{"Page.HTM", "other.htm"}));
  // As the system has it, "*.*" also matches names without a dot, and the entries "." and ".."
  // come along.
  EXPECT_EQ(search("*.*"),
            (std::vector<std::string>{".", "..", "NoDot", "Page.HTM", "note.txt", "other.htm"}));
  // The answer is the name as stored on disk, not the spelling of the pattern.
  EXPECT_EQ(search("PAGE.htm"), (std::vector<std::string>{"Page.HTM"}));
  EXPECT_TRUE(search("*.gif").empty());
}

// The spelling by which the module names a page: the system's full path with its short 8.3
// names made long, also for a file that does not exist yet in a directory named by its
// short name; none for a path that is already its own long form, or a bare name.
TEST(Win32Files, LongFormOfPathIsTheNameTheSystemOpens) {
  ScratchDir dir;
  CreateDirectoryA((dir / "longdirectoryname").c_str(), nullptr);
  const std::string page = dir / "longpagename.html";
  WriteFile(page, "page");
  const std::string shortPage = ShortPathOf(page);
  const std::string shortDir = ShortPathOf(dir / "longdirectoryname");
  // On a volume that makes no 8.3 names ShortPathOf() gives "", and the test stops here, as the
  // cases below would have nothing to lengthen.
  ASSERT_NE(shortPage, "");
  ASSERT_NE(shortDir, "");
  // The long forms are given relative to the scratch directory. In the second case only the
  // directory exists, so its short name has to be lengthened although missing.htm cannot be found.
  const struct {
    std::string path;
    const char* longForm;  // null: none other than the path
  } cases[] = {
      {shortPage, "\\longpagename.html"},
      {shortDir + "\\missing.htm", "\\longdirectoryname\\missing.htm"},
      {page + ".", "\\longpagename.html"},            // the system drops the dot
      {dir.path() + "/longpagename.html", "\\longpagename.html"},
      {page, nullptr},
      {dir / "nosuchdir\\x.htm", nullptr},
      {"longpagename.html", nullptr},                   // no directory: left as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char out[4096] = {};
    const bool other = LongFormOfPath(c.path.c_str(), out, sizeof out);
    EXPECT_EQ(other, c.longForm != nullptr) << out;
    // Without another form only the false result counts; what out then holds is not checked.
    if (!c.longForm) continue;
    const std::string expected = dir.path() + c.longForm;
    // Case is ignored, as Windows does for file names. CompareStringA reports equality as
    // CSTR_EQUAL, which is 2 and not 0 as with strcmp, and -1 marks a text that ends at its NUL.
    EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, out, -1, expected.c_str(), -1),
              CSTR_EQUAL) << out << " for " << expected;
  }
}

TEST(Win32Files, DevicesAndPipesAreNoFiles) {
  for (const char* path : {"NUL", "CON", "\\\\.\\pipe\\quivex-test-none"}) {
    File f = File::Open(path, File::Mode::ReadExisting);
    EXPECT_FALSE(f.IsOpen()) << path;
  }
  ScratchDir dir;
  // The directory exists, so the open has to fail for its kind and not because nothing is there.
  File d = File::Open(dir.path().c_str(), File::Mode::ReadExisting);
  EXPECT_FALSE(d.IsOpen()) << "a directory";
}

}  // namespace
