/*
 * Each test points the registry at a scratch file through an environment variable, then writes a
 * text there or lets the library create one. It opens keys and compares values with exact bytes,
 * and some tests also check the file's raw text after writes. Warnings arrive through a plain
 * function pointer, so they collect in a global list that the fixture clears. The variable and the
 * sink must be set before the first registry call of a test and are undone after it. Several tests
 * replace or change the file while the process has already read it, so later calls must notice the
 * new content.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/test_support.h"

namespace {

// Global because the sink gets only the text and no context pointer. SetUp empties it, so the
// counts in a test cover that test alone.
std::vector<std::string> g_warnings;
void CaptureWarning(const char* text) { g_warnings.push_back(text); }

// A registry file of the test's own, named by $QUIVEX_REGISTRY.
class RegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "registry.reg";
    setenv("QUIVEX_REGISTRY", path_.c_str(), 1);
    g_warnings.clear();
    SetRegistryWarningSink(CaptureWarning);
  }
  void TearDown() override {
    SetRegistryWarningSink(nullptr);
    unsetenv("QUIVEX_REGISTRY");
  }
  // A failed open is recorded but does not stop the test; the caller then gets whatever the call
  // left in the key, which starts as null. The caller closes the key.
  RegistryKey Open(const char* sub, bool write = false) {
    RegistryKey key = nullptr;
    EXPECT_TRUE(RegistryOpenKey(HKEY_LOCAL_MACHINE, sub, write, &key)) << sub;
    return key;
  }
  std::string Query(RegistryKey key, const char* name, uint32_t* type = nullptr) {
    char data[256];
    uint32_t size = sizeof data;
    if (!RegistryQueryValue(key, name, type, data, &size)) return "<none>";
    return std::string(data, size);
  }

  ScratchDir dir_;
  std::string path_;
};

// One value of each form, in an order that the enumeration test relies on. Multi runs over two
// lines through the trailing backslash. Expand, Multi and Wide hold UTF-16 units with the low byte
// first, so 25,00 is a percent sign.
const char kAllTypes[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; a comment\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Test]\r\n"
    "@=\"default\"\r\n"
    "\"Text\"=\"C:\\\\dir\\\\ \\\"quoted\\\"\"\r\n"
    "\"Number\"=dword:0000002a\r\n"
    "\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,\\\r\n"
    "  00,00\r\n"
    "\"Binary\"=hex:01,ff,00\r\n"
    "\"Utf8\"=\"gr\xc3\xbc\xc3\x9f\"\r\n"
    "\"Wide\"=hex(1):fc,00,3d,d8,00,de,00,00\r\n";

}  // namespace

TEST_F(RegistryFile, MissingFileIsCreatedWithServerKeys) {
  // Nothing has been written to the path yet, so this open succeeds only if the library first
  // creates the file with this key in it.
  RegistryKey key = Open("SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters");
  RegistryCloseKey(key);
  EXPECT_STREQ(RegistryFilePath(), path_.c_str());
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // header is the file's first line.
  EXPECT_EQ(ReadFile(path_).rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  RegistryKey none = nullptr;
  EXPECT_FALSE(RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", false, &none));
  EXPECT_EQ(none, nullptr);
}

TEST_F(RegistryFile, EveryValueTypeReadsBack) {
  WriteFile(path_, kAllTypes);
  RegistryKey key = Open("software\\TEST");  // names ignore case
  struct Case {
    const char* name;
    uint32_t type;
    // Lengths are spelled out because the data contains NULs; "default" is 7 characters and its
    // NUL makes 8. In Wide, the unit 00fc becomes the two bytes c3 bc, and the pair d83d de00
    // becomes one four-byte UTF-8 character, which with the NUL gives 7.
    std::string data;
  } cases[] = {
      {"", REG_SZ, std::string("default\0", 8)},
      {"text", REG_SZ, std::string("C:\\dir\\ \"quoted\"\0", 17)},
      {"Number", REG_DWORD, std::string("\x2a\0\0\0", 4)},
      {"Expand", REG_EXPAND_SZ, std::string("%HOME%\0", 7)},
      {"Multi", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"Binary", REG_BINARY, std::string("\x01\xff\x00", 3)},
      {"Utf8", REG_SZ, std::string("gr\xc3\xbc\xc3\x9f\0", 7)},
      {"Wide", REG_SZ, std::string("\xc3\xbc\xf0\x9f\x98\x80\0", 7)},  // UTF-16 pair
  };
  for (const Case& c : cases) {
    uint32_t type = 0;
    EXPECT_EQ(Query(key, c.name, &type), c.data) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  // An absent value is an ordinary failure and must not produce a warning.
  EXPECT_EQ(Query(key, "Absent"), "<none>");
  EXPECT_TRUE(g_warnings.empty());
  RegistryCloseKey(key);
}

TEST_F(RegistryFile, OlderFormatAndUtf16File) {
  WriteFile(path_, "REGEDIT4\n\n[HKEY_CURRENT_USER\\A]\n\"E\"=hex(2):41,42,00\n");
  RegistryKey key = nullptr;
  ASSERT_TRUE(RegistryOpenKey(HKEY_CURRENT_USER, "A", false, &key));
  EXPECT_EQ(Query(key, "E"), std::string("AB\0", 3));  // REGEDIT4 texts are plain bytes
  RegistryCloseKey(key);

  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CLASSES_ROOT\\.x]\r\n\"v\"=\"t\"\r\n";
  std::string wide = "\xff\xfe";
  // The text is plain ASCII, so a zero byte after each character turns it into UTF-16 with the low
  // byte first, matching the ff fe mark in front.
  for (char c : text) wide += std::string{c, '\0'};
  WriteFile(path_, wide);
  // The process has already read the earlier text at this path, so this open works only if the
  // replaced file is noticed.
  ASSERT_TRUE(RegistryOpenKey(HKEY_CLASSES_ROOT, ".x", false, &key));
  EXPECT_EQ(Query(key, "v"), std::string("t\0", 2));
  RegistryCloseKey(key);
}

TEST_F(RegistryFile, EnumerationOrderAndBuffersThatDoNotFit) {
  WriteFile(path_, kAllTypes);
  RegistryKey key = Open("Software\\Test");
  std::vector<std::string> names;
  char name[64];
  char data[64];
  // The limit of 20 is above the 8 values present, so the loop normally ends by a failed call, and
  // an enumeration that never failed would still stop.
  for (uint32_t i = 0; i < 20; ++i) {
    // Both sizes pass the capacity in and the length out, so they are set again for each value.
    // The name's length comes back without its NUL, the data's length with it.
    uint32_t nameSize = sizeof name, dataSize = sizeof data, type = 0;
    if (!RegistryEnumValue(key, i, name, &nameSize, &type, data, &dataSize)) break;
    EXPECT_EQ(nameSize, strlen(name));
    names.push_back(name);
  }
  // Values come in file order, and the default value, written as @, has an empty name.
  EXPECT_EQ(names, (std::vector<std::string>{"", "Text", "Number", "Expand", "Multi", "Binary",
                                             "Utf8", "Wide"}));
  // Data that does not fit: the query fails and gives the size needed.
  uint32_t size = 4;
  EXPECT_FALSE(RegistryQueryValue(key, "Text", nullptr, data, &size));
  EXPECT_EQ(size, 17u);
  // With no buffer the call succeeds even though the size passed in is 0, unlike the query above,
  // where a buffer was given and proved too small.
  size = 0;
  EXPECT_TRUE(RegistryQueryValue(key, "Text", nullptr, nullptr, &size));  // size only
  EXPECT_EQ(size, 17u);
  // A name that does not fit fails the enumeration of that value.
  uint32_t nameSize = 4, dataSize = sizeof data;
  // Index 3 is Expand, which needs 7 bytes with its NUL and has 4.
  EXPECT_FALSE(RegistryEnumValue(key, 3, name, &nameSize, nullptr, data, &dataSize));
  nameSize = sizeof name, dataSize = 2;
  // Index 1 is Text. Its name fits now, but its 17 bytes of data do not fit in 2.
  EXPECT_FALSE(RegistryEnumValue(key, 1, name, &nameSize, nullptr, data, &dataSize));
  RegistryCloseKey(key);
}

TEST_F(RegistryFile, WritesStringsAndNumbersInPlaceAndCreatesKeys) {
  WriteFile(path_, kAllTypes);
  RegistryKey key = nullptr;
  // One call creates a path of which only the first part exists.
  ASSERT_TRUE(RegistryCreateKey(HKEY_LOCAL_MACHINE, "Software\\New\\Deep", &key));
  EXPECT_TRUE(RegistrySetString(key, "s", "x\"y\\z"));
  // The middle line looks like a key header. If the line breaks reached the file unescaped, the
  // next parse would see a new key; the failed open of Evil below shows that it does not.
  EXPECT_TRUE(RegistrySetString(key, "lines", "a\r\n[HKEY_LOCAL_MACHINE\\Evil]\nb"));
  EXPECT_TRUE(RegistrySetNumber(key, "n", 0xdeadbeef));
  EXPECT_TRUE(RegistrySetNumber(key, "N", 7));  // same value, case ignored
  uint32_t type = 0;
  EXPECT_EQ(Query(key, "s"), std::string("x\"y\\z\0", 6));
  EXPECT_EQ(Query(key, "lines", &type), std::string("a\r\n[HKEY_LOCAL_MACHINE\\Evil]\nb\0", 31));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(Query(key, "n", &type), std::string("\x07\0\0\0", 4));
  EXPECT_EQ(type, REG_DWORD);
  RegistryKey evil = nullptr;
  EXPECT_FALSE(RegistryOpenKey(HKEY_LOCAL_MACHINE, "Evil", false, &evil));
  RegistryCloseKey(key);

  RegistryKey parent = Open("Software\\New");  // parents exist implicitly
  RegistryCloseKey(parent);
  RegistryKey readOnly = Open("Software\\Test");
  EXPECT_FALSE(RegistrySetNumber(readOnly, "Number", 1));
  RegistryCloseKey(readOnly);
  RegistryKey writable = Open("Software\\Test", true);
  EXPECT_TRUE(RegistrySetNumber(writable, "Number", 1));
  EXPECT_TRUE(RegistrySetString(writable, "Added", "v"));
  RegistryCloseKey(writable);
  // The raw text is checked because reading values back would not show a lost comment, a changed
  // line ending or a moved line.
  std::string text = ReadFile(path_);
  EXPECT_NE(text.find("\"Number\"=dword:00000001\r\n\"Expand\""), std::string::npos);  // in place
  EXPECT_NE(text.find("\"Wide\"=hex(1):fc,00,3d,d8,00,de,00,00\r\n\"Added\"=\"v\"\r\n"),
            std::string::npos);  // appended to its key
  EXPECT_NE(text.find("; a comment\r\n"), std::string::npos);
  // The new key is written as one header with its full path, followed directly by its first value.
  // In that value the quote and the backslash each gain a backslash.
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\New\\Deep]\r\n\"s\"=\"x\\\"y\\\\z\"\r\n"),
            std::string::npos);
}

TEST_F(RegistryFile, MalformedLineIsSkippedAndReportedOnce) {
  WriteFile(path_,
            "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n"
            "\"a\"=dword:1\n"
            "\"b\"=dword:xyz\n"
            "garbage \x01\xff\n"
            "[NOT_A_ROOT\\X]\n"
            "\"c\"=\"still loads\"\n"
            "[HKEY_LOCAL_MACHINE\\K2]\n"
            "\"d\"=\"unterminated\n"
            "\"e\"=hex:zz\n");
  RegistryKey key = Open("K", true);
  // Fewer than eight digits are accepted, so dword:1 reads as 1.
  EXPECT_EQ(Query(key, "a"), std::string("\1\0\0\0", 4));
  EXPECT_EQ(Query(key, "b"), "<none>");
  ASSERT_EQ(g_warnings.size(), 5u);
  EXPECT_NE(g_warnings[0].find(path_ + "', line 5"), std::string::npos) << g_warnings[0];
  EXPECT_NE(g_warnings[4].find("line 11"), std::string::npos) << g_warnings[4];
  EXPECT_EQ(Query(key, "a"), std::string("\1\0\0\0", 4));
  EXPECT_TRUE(RegistrySetNumber(key, "a", 2));  // a new version of the file
  EXPECT_EQ(Query(key, "a"), std::string("\2\0\0\0", 4));
  EXPECT_EQ(g_warnings.size(), 5u);  // the same lines are not reported again
  RegistryCloseKey(key);

  // A few NULs, one very long line of brackets and a bare UTF-16 mark: none holds the key, so the
  // open must fail cleanly.
  for (std::string junk : {std::string("\0\0\0", 3), std::string(100000, '['), std::string("\xff\xfe\x00")}) {
    WriteFile(path_, junk);
    RegistryKey k = nullptr;
    EXPECT_FALSE(RegistryOpenKey(HKEY_LOCAL_MACHINE, "K", false, &k));
  }
}

TEST_F(RegistryFile, ChangesOfOtherProcessesAreSeenAndNoneIsLost) {
  RegistryKey key = nullptr;
  ASSERT_TRUE(RegistryCreateKey(HKEY_LOCAL_MACHINE, "Software\\Shared", &key));
  // Makes the parent read the file before the children write, so the later query has to pick up
  // their changes.
  EXPECT_EQ(Query(key, "p0v0"), "<none>");
  constexpr int kProcesses = 4, kValues = 25;
  pid_t pids[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    pids[p] = fork();
    if (pids[p] == 0) {
      // The children inherit the open key and all write through it at once. A failure is passed on
      // by the exit status, since a failed check in a child would not reach the parent's results.
      for (int v = 0; v < kValues; ++v)
        if (!RegistrySetNumber(key, ("p" + std::to_string(p) + "v" + std::to_string(v)).c_str(),
                               uint32_t(v)))
          _exit(1);
      // Leaves at once, so the child does not go on with the parent's remaining tests or flush its
      // copied output buffers.
      _exit(0);
    }
  }
  for (pid_t pid : pids) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The last value of the last process is 24, or 0x18, stored with the low byte first.
  EXPECT_EQ(Query(key, "p3v24"), std::string("\x18\0\0\0", 4));
  char name[32];
  uint32_t count = 0;
  // Null data pointers ask for names only. Each process uses names of its own, so a full set is 4
  // * 25 = 100, and a write that overwrote another's change would leave fewer.
  for (;; ++count) {
    uint32_t nameSize = sizeof name;
    if (!RegistryEnumValue(key, count, name, &nameSize, nullptr, nullptr, nullptr)) break;
  }
  EXPECT_EQ(count, uint32_t(kProcesses * kValues));
  RegistryCloseKey(key);
}
