// GETFILENAMES, the directory searches and GETFILEINFO, which hand back values through
// pointers to script variables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "call_handler.h"
#include "script_variables.h"
#include "support/test_support.h"

namespace {

TEST(GetFileNames, PageSideFilesAndErrorFile) {
  struct Case {
    const char* page;
    const char* err;
    const char* ini;
    const char* log;
  } cases[] = {
      {"/www/index.htm", "/www/index.err", "/www/index.ini", "/www/index.log"},
      {"/www/a.b.shtml", nullptr, "/www/a.b.ini", "/www/a.b.log"},
      {"/www.d/page", nullptr, "/www.d/page.ini", "/www.d/page.log"},
  };
  for (const Case& c : cases) {
    ScriptVariables vars(c.page, c.err);
    CallResult r = CallHandler(FnGETFILENAMES,
                               {vars.Pointer("p"), vars.Pointer("i"), vars.Pointer("l"),
                                vars.Pointer("e")},
                               vars.run());
    ASSERT_EQ(r.ok, 1);
    // The four arguments have been taken off the stack and the single result put in their place.
    EXPECT_EQ(r.depth, 1);
    EXPECT_EQ(r.top.iType, VT_INT);
    EXPECT_EQ(r.top.iValue, 1);
    EXPECT_EQ(vars.Text("p"), c.page);
    EXPECT_EQ(vars.Text("i"), c.ini);
    EXPECT_EQ(vars.Text("l"), c.log);
    // Without an error file the variable still receives a string, an empty one, so a script can
    // use it without testing its type.
    EXPECT_EQ(vars.Text("e"), c.err ? c.err : "");
    EXPECT_EQ(vars.Get("e").iType, VT_STRING);
  }
}

// Each round spoils one argument and expects the message to name its position. On failure the
// stack keeps all four arguments, unlike the depth of 1 after a success.
TEST(GetFileNames, EveryArgumentMustPointToAVariable) {
  ScriptVariables vars("/www/index.htm");
  MessageCapture messages;
  for (int k = 1; k <= 4; ++k) {
    Value args[4] = {vars.Pointer("a"), vars.Pointer("b"), vars.Pointer("c"), vars.Pointer("d")};
    args[k - 1] = StrArg("x");
    CallResult r = CallHandler(FnGETFILENAMES, {args[0], args[1], args[2], args[3]}, vars.run());
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.depth, 4);
    EXPECT_TRUE(messages.Has("E255 - GETFILENAMES() arg " + std::to_string(k) +
                             " must point to variable"))
        << messages.All();
  }
  // In rounds 2 to 4 the first argument was a good pointer and a later one was bad. An unset a
  // therefore shows that all arguments are checked before the first store.
  EXPECT_EQ(vars.Get("a").iType, VT_NONE);  // nothing stored by a failed call
}

// The directory holds two .txt files, one .log file and a subdirectory, so that patterns can be
// told apart. Searches use the run of vars_, to which their handles belong.
class DirectorySearches : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "a.txt", "12345");
    WriteFile(dir_ / "b.txt", "");
    WriteFile(dir_ / "c.log", "x");
    mkdir((dir_ / "sub").c_str(), 0755);
  }
  // Every name the search for pattern delivers, sorted (the order is the file system's).
  std::vector<std::string> List(const std::string& pattern, int32_t* handle = nullptr) {
    std::vector<std::string> names;
    // FINDFIRST opens the search and also delivers the first name, so that name has to be
    // collected before the FINDNEXT loop starts.
    CallResult first = CallHandler(FnFINDFIRST, {StrArg(pattern), vars_.Pointer("n")}, vars_.run());
    EXPECT_EQ(first.ok, 1);
    int32_t h = first.top.iValue;
    // List leaves the search open. A caller that wants to close it or probe it further must ask
    // for the handle here.
    if (handle) *handle = h;
    // Handle 0 means that nothing was opened or stored, so n may still hold an older name and must
    // not be read.
    if (h == 0) return names;
    names.push_back(vars_.Text("n"));
    // The bound turns a FINDNEXT that never answers 0 into a failed comparison instead of an
    // endless test.
    for (int guard = 0; guard < 100; ++guard) {
      CallResult next = CallHandler(FnFINDNEXT, {IntArg(h), vars_.Pointer("n")}, vars_.run());
      EXPECT_EQ(next.ok, 1);
      if (next.top.iValue == 0) break;
      EXPECT_EQ(next.top.iValue, 1);
      names.push_back(vars_.Text("n"));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  int32_t Close(int32_t h) {
    return CallHandler(FnFINDCLOSE, {IntArg(h)}, vars_.run()).top.iValue;
  }

  ScratchDir dir_;
  ScriptVariables vars_{"/www/page.htm"};
};

TEST_F(DirectorySearches, ListsMatchesByWildcards) {
  int32_t h = 0;
  EXPECT_EQ(List(dir_ / "*.txt", &h), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_GE(h, 1);
  // After the last match FINDNEXT keeps answering 0 until the search is closed.
  EXPECT_EQ(CallHandler(FnFINDNEXT, {IntArg(h), vars_.Pointer("n")}, vars_.run()).top.iValue, 0);
  EXPECT_EQ(Close(h), 1);
  // Closing gives the handle up, so a second close finds no search and answers 0.
  EXPECT_EQ(Close(h), 0);
  // The ? needs exactly one character before the dot, and * may match nothing. That lets \"..\"
  // through as dot, dot, nothing, but keeps out \".\", which is too short, and sub, which has no
  // dot.
  EXPECT_EQ(List(dir_ / "?.*", &h),
            (std::vector<std::string>{"..", "a.txt", "b.txt", "c.log"}));
  Close(h);
  EXPECT_EQ(List(dir_ / "*", &h),
            (std::vector<std::string>{".", "..", "a.txt", "b.txt", "c.log", "sub"}));
  Close(h);
}

TEST_F(DirectorySearches, NoMatchGivesHandleZeroAndLeavesTheNameAlone) {
  // A known text in n shows whether a search without matches writes to the variable.
  vars_.Pointer("n", StrArg("before"));
  int32_t h = -1;
  EXPECT_TRUE(List(dir_ / "*.none", &h).empty());
  EXPECT_EQ(h, 0);
  EXPECT_EQ(vars_.Text("n"), "before");
  // A directory that does not exist is answered just like a pattern without matches, with handle 0
  // and no failure.
  EXPECT_TRUE(List(dir_ / "missing/*", &h).empty());
  EXPECT_EQ(h, 0);
}

// No search is open in this test, so even a plausible number such as 5 names nothing. Negative and
// huge values must be rejected before they are used to look up a search.
TEST_F(DirectorySearches, HandlesThatNameNoOpenSearchFailQuietly) {
  MessageCapture messages;
  for (int32_t h : {0, -1, 5, 33, 1 << 30}) {
    EXPECT_EQ(CallHandler(FnFINDNEXT, {IntArg(h), vars_.Pointer("n")}, vars_.run()).top.iValue, 0);
    EXPECT_EQ(Close(h), 0);
  }
  EXPECT_TRUE(messages.Messages().empty()) << messages.All();
}

// Handle numbers have meaning within one run. The last close must still answer 1, which shows that
// the other run's attempt did not end this search.
TEST_F(DirectorySearches, HandlesBelongToTheRunThatOpenedThem) {
  int32_t h = CallHandler(FnFINDFIRST, {StrArg(dir_ / "*"), vars_.Pointer("n")}, vars_.run()).top.iValue;
  ASSERT_NE(h, 0);
  ScriptVariables otherPage("/www/other.htm");
  EXPECT_EQ(CallHandler(FnFINDNEXT, {IntArg(h), otherPage.Pointer("n")}, otherPage.run()).top.iValue, 0);
  EXPECT_EQ(CallHandler(FnFINDCLOSE, {IntArg(h)}, otherPage.run()).top.iValue, 0);
  EXPECT_EQ(Close(h), 1);
}

// Handles run from 1 to MAX_OPEN_SEARCHES, with 0 kept for failure. One search beyond the limit
// gets 0, and a closed handle becomes free for the next search, which is why closing 7 brings 7
// back.
TEST_F(DirectorySearches, TableOfOpenSearchesIsBounded) {
  std::vector<int32_t> handles;
  for (int i = 0; i < MAX_OPEN_SEARCHES; ++i) {
    CallResult r = CallHandler(FnFINDFIRST, {StrArg(dir_ / "*"), vars_.Pointer("n")}, vars_.run());
    ASSERT_NE(r.top.iValue, 0);
    handles.push_back(r.top.iValue);
  }
  EXPECT_EQ(CallHandler(FnFINDFIRST, {StrArg(dir_ / "*"), vars_.Pointer("n")}, vars_.run()).top.iValue, 0);
  // Sorting keeps the test independent of the order in which the numbers are given out.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(handles.front(), 1);
  EXPECT_EQ(handles.back(), MAX_OPEN_SEARCHES);
  EXPECT_EQ(Close(7), 1);
  EXPECT_EQ(CallHandler(FnFINDFIRST, {StrArg(dir_ / "*"), vars_.Pointer("n")}, vars_.run()).top.iValue, 7);
}

// A wrong type makes the call fail with a message, whereas an unknown handle of the right type is
// a quiet 0.
TEST_F(DirectorySearches, TypeErrors) {
  MessageCapture messages;
  EXPECT_EQ(CallHandler(FnFINDFIRST, {IntArg(1), vars_.Pointer("n")}, vars_.run()).ok, 0);
  EXPECT_EQ(CallHandler(FnFINDFIRST, {StrArg("*"), StrArg("n")}, vars_.run()).ok, 0);
  EXPECT_EQ(CallHandler(FnFINDNEXT, {StrArg("1"), vars_.Pointer("n")}, vars_.run()).ok, 0);
  // No search has handle 1 here, yet the call fails on its second argument: types are checked
  // before the handle is looked up.
  EXPECT_EQ(CallHandler(FnFINDNEXT, {IntArg(1), IntArg(1)}, vars_.run()).ok, 0);
  EXPECT_EQ(CallHandler(FnFINDCLOSE, {RealArg(1)}, vars_.run()).ok, 0);
  for (const char* m : {"E255 - FINDFIRST() arg 1 must be string",
                        "E255 - FINDFIRST() arg 2 must point to variable",
                        "E255 - FINDNEXT() arg 1 must be search handle",
                        "E255 - FINDNEXT() arg 2 must point to variable",
                        "E255 - FINDCLOSE() arg 1 must be search handle"})
    EXPECT_TRUE(messages.Has(m)) << m << "\n" << messages.All();
}

// Deriving reuses the directory and variables of the search tests. The tests of the base fixture
// do not run again for it.
class FileInfo : public DirectorySearches {
 protected:
  // GETFILEINFO(directory, name, &b, &a, &s, &d): its result.
  int32_t Info(const std::string& directory, const std::string& name) {
    // Pointer with a name alone keeps the variable's present value. MissingFileChangesNoVariable
    // depends on this, since it sets the four variables before calling Info.
    CallResult r = CallHandler(FnGETFILEINFO,
                               {StrArg(directory), StrArg(name), vars_.Pointer("b"),
                                vars_.Pointer("a"), vars_.Pointer("s"), vars_.Pointer("d")},
                               vars_.run());
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.depth, 1);
    return r.top.iValue;
  }
};

TEST_F(FileInfo, JoinsDirectoryAndName) {
  const std::pair<std::string, std::string> joins[] = {
      {dir_.path(), "a.txt"}, {dir_.path() + "/", "a.txt"}, {dir_.path(), "/a.txt"},
      {"", dir_ / "a.txt"}};
  for (const auto& [directory, name] : joins) {
    // The reset to -7 stops the 5 left by the previous pair from passing for a new result.
    vars_.Pointer("s", IntArg(-7));
    EXPECT_EQ(Info(directory, name), 1) << directory << " + " << name;
    EXPECT_EQ(vars_.Get("s").iValue, 5) << directory << " + " << name;
  }
  EXPECT_EQ(Info(dir_.path(), ""), 1);  // the directory itself
  // Bit 16 marks a directory. Its size is given as 0 here, while FILESIZE answers -1 for the same
  // path.
  EXPECT_EQ(vars_.Get("a").iValue & 16, 16);
  EXPECT_EQ(vars_.Get("s").iValue, 0);
}

TEST_F(FileInfo, StoresEmptyTextAttributesSizeAndLocalPackedDate) {
  // 7 December 1996 13:01:47 local time: the packed value holds 13:01:46.
  std::tm local{};
  local.tm_year = 96;
  local.tm_mon = 11;
  local.tm_mday = 7;
  local.tm_hour = 13;
  local.tm_min = 1;
  local.tm_sec = 47;
  // A negative tm_isdst lets mktime work out whether summer time applied on that date, so the test
  // holds in any time zone.
  local.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = mktime(&local);
  ASSERT_EQ(utime((dir_ / "a.txt").c_str(), &times), 0);

  // An integer beforehand makes it visible that the call changes the type to string as well as the
  // content.
  vars_.Pointer("b", IntArg(3));
  ASSERT_EQ(Info(dir_.path(), "a.txt"), 1);
  EXPECT_EQ(vars_.Get("b").iType, VT_STRING);
  EXPECT_EQ(vars_.Text("b"), "");
  EXPECT_EQ(vars_.Get("a").iType, VT_INT);
  EXPECT_EQ(vars_.Get("a").iValue & 16, 0);
  EXPECT_EQ(vars_.Get("s").iType, VT_INT);
  EXPECT_EQ(vars_.Get("s").iValue, 5);
  EXPECT_EQ(vars_.Get("d").iType, VT_INT);
  // The date packs 1996 - 1980 = 16, month 12 and day 7. The time packs 13, 1 and 47 / 2 = 23, so
  // the odd second is lost.
  constexpr int32_t kDate = (16 << 9) | (12 << 5) | 7;
  constexpr int32_t kTime = (13 << 11) | (1 << 5) | 23;
  EXPECT_EQ(vars_.Get("d").iValue, kDate | (kTime << 16));

  // Read-only is the file's writability for the server process; root can write anything.
  if (geteuid() != 0) {
    chmod((dir_ / "a.txt").c_str(), 0444);
    ASSERT_EQ(Info(dir_.path(), "a.txt"), 1);
    EXPECT_EQ(vars_.Get("a").iValue & 1, 1);
  }
}

// A missing file is a normal result of 0, not a failure of the call. The four different starting
// values would reveal a store to any one of them.
TEST_F(FileInfo, MissingFileChangesNoVariable) {
  vars_.Pointer("b", StrArg("b0"));
  vars_.Pointer("a", IntArg(11));
  vars_.Pointer("s", IntArg(12));
  vars_.Pointer("d", IntArg(13));
  EXPECT_EQ(Info(dir_.path(), "missing.txt"), 0);
  EXPECT_EQ(vars_.Text("b"), "b0");
  EXPECT_EQ(vars_.Get("a").iValue, 11);
  EXPECT_EQ(vars_.Get("s").iValue, 12);
  EXPECT_EQ(vars_.Get("d").iValue, 13);
}

TEST_F(FileInfo, TypeErrorsTestThePointersFromTheLast) {
  MessageCapture messages;
  auto call = [&](Value a1, Value a2, Value a3, Value a4, Value a5, Value a6) {
    return CallHandler(FnGETFILEINFO, {a1, a2, a3, a4, a5, a6}, vars_.run()).ok;
  };
  Value p = vars_.Pointer("x");
  EXPECT_EQ(call(IntArg(1), StrArg("a"), p, p, p, p), 0);
  EXPECT_TRUE(messages.Has("E255 - GETFILEINFO() arg 1 must be string"));
  EXPECT_EQ(call(StrArg(""), IntArg(1), p, p, p, p), 0);
  EXPECT_TRUE(messages.Has("E255 - GETFILEINFO() arg 2 must be string"));
  // The message is the same for whichever pointer is wrong, the sixth included. A fresh capture in
  // each round is needed to tie it to that round and to check that it appears once.
  for (int k = 3; k <= 6; ++k) {
    MessageCapture one;
    // The file exists and the other pointers are good, so the spoiled argument is the one reason
    // for the call to fail.
    Value args[6] = {StrArg(""), StrArg(dir_ / "a.txt"), p, p, p, p};
    args[k - 1] = IntArg(0);
    EXPECT_EQ(call(args[0], args[1], args[2], args[3], args[4], args[5]), 0);
    EXPECT_TRUE(one.Has("E255 - GETFILEINFO() args 3,4,5 must point to variable")) << one.All();
    EXPECT_EQ(one.Messages().size(), 1u);
  }
}

}  // namespace
