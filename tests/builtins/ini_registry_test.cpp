// READINIORREG and WRITEINIORREG on INI files and on a registry file of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "call_handler.h"
#include "script_variables.h"
#include "support/test_support.h"

namespace {

// The same value name has a different text under each of the three roots, so the text read back
// tells which root an integer selected. INI tests use site.ini, and all reads deliver into the
// variable v.
class ProfileFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "registry.reg",
              "REGEDIT4\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example]\r\n"
              "\"Count\"=dword:00000007\r\n"
              "\"Name\"=\"machine\"\r\n\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Example]\r\n"
              "\"Name\"=\"user\"\r\n\r\n"
              "[HKEY_CLASSES_ROOT\\SOFTWARE\\Example]\r\n"
              "\"Name\"=\"classes\"\r\n"
              "@=\"default value\"\r\n");
    setenv("QUIVEX_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    ini_ = dir_ / "site.ini";
    // The key without a value separates \"present but empty\" from \"missing\", which are answered
    // differently.
    WriteFile(ini_, "[Counters]\nVisits=12\nEmpty=\n");
  }
  // A string as target names an INI file and place is a section. An integer selects a registry
  // root and place is a key path below it.
  CallResult Read(const Value& target, const std::string& place, const std::string& name,
                  const Value& fallback) {
    return CallHandler(FnREADINIORREG,
                       {target, StrArg(place), StrArg(name), fallback, vars_.Pointer("v")},
                       vars_.where());
  }
  CallResult Write(const Value& target, const std::string& place, const std::string& name,
                   const Value& value) {
    return CallHandler(FnWRITEINIORREG, {target, StrArg(place), StrArg(name), value},
                       vars_.where());
  }

  ScratchDir dir_;
  std::string ini_;
  ScriptVariables vars_{"/www/page.htm"};
};

TEST_F(ProfileFunctions, ReadsIniKeysWithTheDefaultForWhatIsMissing) {
  struct Case {
    std::string file, section, key, fallback, expected;
  } cases[] = {
      {ini_, "Counters", "Visits", "0", "12"},
      {ini_, "counters", "VISITS", "0", "12"},          // names without regard to case
      {ini_, "Counters", "Empty", "dflt", ""},           // present but empty
      {ini_, "Counters", "Missing", "dflt", "dflt"},
      {ini_, "Nope", "Visits", "", ""},
      {dir_ / "missing.ini", "Counters", "Visits", "none", "none"},
  };
  for (const Case& c : cases) {
    CallResult r = Read(StrArg(c.file), c.section, c.key, StrArg(c.fallback));
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.top.iType, VT_INT);
    // The result is the length of whatever was stored, the default included: 2 for \"12\", 4 for
    // \"none\". A 0 can thus mean an empty value or an empty default, not that the key is missing.
    EXPECT_EQ(r.top.iValue, int32_t(c.expected.size())) << c.key;
    EXPECT_EQ(vars_.Get("v").iType, VT_STRING);
    EXPECT_EQ(vars_.Text("v"), c.expected) << c.key;
  }
}

// Regression: WRITEINIORREG on a device replaced the device node with a regular file, and
// on /dev/zero its read ran until memory was gone. Such files are refused with a message
// and left as they are; the function's result says nothing was written or read.
TEST_F(ProfileFunctions, DevicesPipesAndHugeFilesAreRefusedWithAMessage) {
  const std::string fifo = dir_ / "pipe.ini", large = dir_ / "large.ini", zero = dir_ / "zero";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  WriteFile(large, "[Counters]\nVisits=1\n");
  // One byte over the limit: 16 << 20 is 16777216, and the file is stretched to 16777217. The
  // valid section at its start would be found if the file were read.
  ASSERT_EQ(truncate(large.c_str(), (16 << 20) + 1), 0);
  // Creating a device node takes privileges. Without them mknod fails, and the device case is left
  // out instead of failing the test.
  const bool device = mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;  // as root
  struct Case {
    std::string file;
    std::string message;
  };
  std::vector<Case> cases = {
      {fifo, "E288 - '" + fifo + "' is not a regular file - INI file not used"},
      {large, "E289 - '" + large + "' is over 16 MiB - INI file not used"}};
  if (device) cases.push_back({zero, "E288 - '" + zero + "' is not a regular file - INI file not used"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    struct stat before{};
    // The inode and mode are noted before the calls. A replacement file under the same name would
    // have another inode, which a check that the path still exists would miss.
    ASSERT_EQ(stat(c.file.c_str(), &before), 0);
    {
      MessageCapture messages;
      CallResult r = Write(StrArg(c.file), "Counters", "Visits", IntArg(2));
      // Refusing the file does not stop the script: the call succeeds, with 0 as its result and
      // the message as the explanation.
      EXPECT_EQ(r.ok, 1);
      EXPECT_EQ(r.top.iValue, 0) << "not written";
      EXPECT_TRUE(messages.Has(c.message)) << messages.All();
    }
    {
      // A separate capture makes sure that the read reports the refusal itself, and that the
      // message from the write is not counted twice.
      MessageCapture messages;
      CallResult r = Read(StrArg(c.file), "Counters", "Visits", StrArg("none"));
      EXPECT_EQ(vars_.Text("v"), "none");
      // The read falls back to the default, and 4 is the length of \"none\".
      EXPECT_EQ(r.top.iValue, 4);
      EXPECT_TRUE(messages.Has(c.message)) << messages.All();
    }
    struct stat after{};
    ASSERT_EQ(stat(c.file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

// The root is the integer's magnitude modulo 3: 0 is the classes root, 1 the user root and 2 the
// machine root. So 5 and -2 both give 2, and 3 gives 0. The magnitude of INT32_MIN does not fit in
// an int32_t, so it needs its own case. An empty name reads the key's default value, written as @
// in the file.
TEST_F(ProfileFunctions, ReadsRegistryValuesBelowTheRootNamedByTheInteger) {
  struct Case {
    int32_t root;
    const char* name;
    const char* expected;
  } cases[] = {
      {2, "Name", "machine"}, {-2, "Name", "machine"}, {5, "Name", "machine"},
      {1, "Name", "user"},    {-1, "Name", "user"},    {0, "Name", "classes"},
      {3, "Name", "classes"}, {3, "", "default value"}, {INT32_MIN, "Name", "machine"},  // 2^31 mod 3 is 2
  };
  for (const Case& c : cases) {
    CallResult r = Read(IntArg(c.root), "SOFTWARE\\Example", c.name, IntArg(0));
    // Registry reads answer 1 for a value found, whatever its length, unlike INI reads.
    EXPECT_EQ(r.top.iValue, 1) << c.root;
    EXPECT_EQ(vars_.Get("v").iType, VT_STRING);
    EXPECT_EQ(vars_.Text("v"), c.expected) << c.root;
  }
  // Key and value names match without regard to case. The dword arrives as an integer although the
  // default is a string: the stored value sets the type.
  CallResult r = Read(IntArg(2), "software\\example", "COUNT", StrArg("x"));
  EXPECT_EQ(r.top.iValue, 1);
  EXPECT_EQ(vars_.Get("v").iType, VT_INT);
  EXPECT_EQ(vars_.Get("v").iValue, 7);
}

// A missing value in an existing key and a missing key are treated alike: the result is 0, there
// is no failure, and the default arrives with its type and content unchanged.
TEST_F(ProfileFunctions, RegistryMissesStoreTheDefaultWhateverItsType) {
  const Value defaults[] = {IntArg(0), RealArg(2.5), StrArg("fallback")};
  for (const Value& d : defaults) {
    for (const char* place : {"SOFTWARE\\Example", "SOFTWARE\\Missing"}) {
      CallResult r = Read(IntArg(2), place, "Absent", d);
      EXPECT_EQ(r.ok, 1);
      EXPECT_EQ(r.top.iValue, 0);
      EXPECT_EQ(vars_.Get("v").iType, d.iType) << place;
      EXPECT_EQ(vars_.Get("v").iValue, d.iValue);
      EXPECT_EQ(vars_.Get("v").dValue, d.dValue);
      EXPECT_EQ(vars_.Text("v"), d.cValue.data());
    }
  }
}

// Each call has one wrong argument, so each message can be traced to one check. The five arguments
// stay on the stack when the call fails.
TEST_F(ProfileFunctions, ReadTypeErrors) {
  MessageCapture messages;
  Value p = vars_.Pointer("v");
  auto read = [&](Value a1, Value a2, Value a3, Value a4, Value a5) {
    CallResult r = CallHandler(FnREADINIORREG, {a1, a2, a3, a4, a5}, vars_.where());
    EXPECT_EQ(r.depth, 5);
    return r.ok;
  };
  EXPECT_EQ(read(StrArg(ini_), IntArg(1), StrArg("k"), StrArg(""), p), 0);
  EXPECT_EQ(read(StrArg(ini_), StrArg("s"), IntArg(1), StrArg(""), p), 0);
  EXPECT_EQ(read(StrArg(ini_), StrArg("s"), StrArg("k"), StrArg(""), StrArg("v")), 0);
  EXPECT_EQ(read(RealArg(1), StrArg("s"), StrArg("k"), StrArg(""), p), 0);
  // The default must be a string just because the target is an INI file. A registry read accepts
  // an integer or a real there.
  EXPECT_EQ(read(StrArg(ini_), StrArg("s"), StrArg("k"), IntArg(0), p), 0);
  for (const char* m : {"E255 - READINIORREG() arg 2 must be string",
                        "E255 - READINIORREG() arg 3 must be string",
                        "E255 - READINIORREG() arg 5 must point to a variable",
                        "E284 - READINIORREG() arg 1 should be string or integer",
                        "E255 - READINIORREG() arg 4 should be string when reading from .INI file"})
    EXPECT_TRUE(messages.Has(m)) << m << "\n" << messages.All();
}

// INI files hold text without types, so the integer 13 comes back as the string \"13\" with result
// 2, its length. Sections that do not exist yet, such as Reals and Texts, are created by the
// write.
TEST_F(ProfileFunctions, WritesIniTextsAndReadsThemBackAsStrings) {
  EXPECT_EQ(Write(StrArg(ini_), "Counters", "Visits", IntArg(13)).top.iValue, 1);
  EXPECT_EQ(Write(StrArg(ini_), "Counters", "Minus", IntArg(-4)).top.iValue, 1);
  EXPECT_EQ(Write(StrArg(ini_), "Reals", "Half", RealArg(0.5)).top.iValue, 1);
  EXPECT_EQ(Write(StrArg(ini_), "Texts", "Word", StrArg("hello")).top.iValue, 1);
  std::string file = ReadFile(ini_);
  EXPECT_NE(file.find("Visits=13"), std::string::npos) << file;
  EXPECT_NE(file.find("Minus=-4"), std::string::npos);
  EXPECT_NE(file.find("Word=hello"), std::string::npos);
  // The INI reader trims blanks: the "%20g" text's leading spaces are in the file only.
  EXPECT_NE(file.find("Half=" + std::string(17, ' ') + "0.5"), std::string::npos) << file;
  EXPECT_EQ(Read(StrArg(ini_), "Counters", "Visits", StrArg("")).top.iValue, 2);
  EXPECT_EQ(vars_.Get("v").iType, VT_STRING);
  EXPECT_EQ(vars_.Text("v"), "13");
}

// A line break in a key or section, a ] in a section or an = in a key would change the structure
// of the file, so such names are refused with 0.
TEST_F(ProfileFunctions, IniWritesNeverAddKeysOrSections) {
  std::string before = ReadFile(ini_);
  EXPECT_EQ(Write(StrArg(ini_), "Counters", "a\nb", StrArg("1")).top.iValue, 0);
  EXPECT_EQ(Write(StrArg(ini_), "Counters\n[Evil", "k", StrArg("1")).top.iValue, 0);
  EXPECT_EQ(Write(StrArg(ini_), "Count]ers", "k", StrArg("1")).top.iValue, 0);
  EXPECT_EQ(Write(StrArg(ini_), "Counters", "k=v", StrArg("1")).top.iValue, 0);
  // This comparison has to come before the next write, which does change the file.
  EXPECT_EQ(ReadFile(ini_), before);
  // A value with line breaks is accepted, but its lines must not become a section of their own.
  // Reading Evil therefore gives the default, whose length is 6.
  EXPECT_EQ(Write(StrArg(ini_), "Counters", "Note", StrArg("x\r\n[Evil]\r\nk=1")).top.iValue, 1);
  EXPECT_EQ(Read(StrArg(ini_), "Evil", "k", StrArg("absent")).top.iValue, 6);
  EXPECT_EQ(vars_.Text("v"), "absent");
}

// Unlike an INI write, which creates missing sections, a registry write to a missing key fails
// with a message and leaves its four arguments on the stack. The script then gets no result at
// all.
TEST_F(ProfileFunctions, RegistryWritesGoToExistingKeysOnly) {
  MessageCapture messages;
  CallResult r = Write(IntArg(2), "SOFTWARE\\Missing", "Count", IntArg(1));
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.depth, 4);
  EXPECT_TRUE(messages.Has("E286 - WRITEINIORREG() failed on 'SOFTWARE\\Missing' key"))
      << messages.All();
  EXPECT_EQ(Read(IntArg(2), "SOFTWARE\\Missing", "Count", StrArg("none")).top.iValue, 0);
  EXPECT_EQ(ReadFile(dir_ / "registry.reg").find("Missing"), std::string::npos);

  // A new value in an existing key; integers become numbers, reals and texts strings.
  EXPECT_EQ(Write(IntArg(2), "SOFTWARE\\Example", "Fresh", IntArg(42)).top.iValue, 1);
  EXPECT_EQ(Read(IntArg(2), "SOFTWARE\\Example", "Fresh", StrArg("")).top.iValue, 1);
  EXPECT_EQ(vars_.Get("v").iType, VT_INT);
  EXPECT_EQ(vars_.Get("v").iValue, 42);
  // Written with -1 and read with 1, which select the same root. The real is stored as text 20
  // characters wide, so \"3.5\" comes back with 17 blanks in front; registry reads do not trim
  // them.
  EXPECT_EQ(Write(IntArg(-1), "SOFTWARE\\Example", "Real", RealArg(3.5)).top.iValue, 1);
  Read(IntArg(1), "SOFTWARE\\Example", "Real", StrArg(""));
  EXPECT_EQ(vars_.Get("v").iType, VT_STRING);
  EXPECT_EQ(vars_.Text("v"), std::string(17, ' ') + "3.5");
  // A text with line breaks stays one value and adds no key.
  const std::string forged = "a\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Evil]\r\n\"x\"=\"1\"";
  EXPECT_EQ(Write(IntArg(2), "SOFTWARE\\Example", "Multi", StrArg(forged)).top.iValue, 1);
  EXPECT_EQ(Read(IntArg(2), "SOFTWARE\\Evil", "x", StrArg("absent")).top.iValue, 0);
  EXPECT_EQ(Read(IntArg(2), "SOFTWARE\\Example", "Multi", StrArg("")).top.iValue, 1);
  // The text comes back whole, line breaks and quotes included, so it was stored as data and not
  // split into registry lines.
  EXPECT_EQ(vars_.Text("v"), forged);
  // Roots 0 and 3 are the same, so the write through one must be seen through the other.
  EXPECT_EQ(Write(IntArg(0), "SOFTWARE\\Example", "Name", StrArg("changed")).top.iValue, 1);
  Read(IntArg(3), "SOFTWARE\\Example", "Name", StrArg(""));
  EXPECT_EQ(vars_.Text("v"), "changed");
}

TEST_F(ProfileFunctions, WriteTypeErrors) {
  MessageCapture messages;
  auto write = [&](Value a1, Value a2, Value a3, Value a4) {
    CallResult r = CallHandler(FnWRITEINIORREG, {a1, a2, a3, a4}, vars_.where());
    EXPECT_EQ(r.depth, 4);
    return r.ok;
  };
  EXPECT_EQ(write(StrArg(ini_), IntArg(1), StrArg("k"), StrArg("v")), 0);
  EXPECT_EQ(write(StrArg(ini_), StrArg("s"), IntArg(1), StrArg("v")), 0);
  // A pointer to a variable is not a value that can be written; the script has to pass the content
  // itself.
  EXPECT_EQ(write(StrArg(ini_), StrArg("s"), StrArg("k"), vars_.Pointer("v")), 0);
  EXPECT_EQ(write(RealArg(2), StrArg("s"), StrArg("k"), StrArg("v")), 0);
  for (const char* m : {"E255 - WRITEINIORREG() arg 2 must be string",
                        "E255 - WRITEINIORREG() arg 3 must be string",
                        "E285 - WRITEINIORREG() arg 4 should be string or numeric",
                        "E284 - WRITEINIORREG() arg 1 should be string or integer"})
    EXPECT_TRUE(messages.Has(m)) << m << "\n" << messages.All();
  // The INI calls all name section s, which the file did not have. Its absence shows that they
  // failed before anything was written.
  EXPECT_EQ(ReadFile(ini_).find("[s]"), std::string::npos);
}

}  // namespace
