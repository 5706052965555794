// The commands: FILE, LOG, EVENT, RETURN and EXIT, the header commands, and CALL with
// subroutines from the page and from the registry.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "script_fixture.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace {

TEST(Commands, FileInsertsTheFileAsItStands) {
  ScratchDir dir;
  WriteFile(dir / "part.txt", "in{WRITE 1}side");
  WriteFile(dir / "empty.txt", "");
  ScriptHarness run;
  MessageCapture capture;
  EXPECT_EQ(run.Run("[{FILE '" + dir / "part.txt" + "'}]"), "[in{WRITE 1}side]");
  const int before = run.mblock().iCount;
  run.Run("{FILE '" + dir / "empty.txt" + "'}");
  EXPECT_EQ(run.mblock().iCount, 2);  // the empty text before the block and the file's piece
  (void)before;
  EXPECT_TRUE(capture.Messages().empty()) << capture.All();
  EXPECT_EQ(run.Run("a{FILE '" + dir / "missing.txt" + "'}b"), "ab");
  EXPECT_TRUE(capture.Has("E253 - Failed opening '" + dir / "missing.txt" + "' in FILE command"));
  run.Run("{FILE 5}");
  EXPECT_TRUE(capture.Has("E255 - FILE command param must be string"));
}

// A relative path names a file beside the page being expanded, wherever the server process
// happens to run; an absolute one is taken as it stands.
TEST(Commands, FileFindsRelativePathsBesideThePage) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "site/parts");
  std::filesystem::create_directories(dir / "cwd");
  WriteFile(dir / "site/header.inc", "[beside]");
  WriteFile(dir / "site/parts/menu.inc", "[menu]");
  WriteFile(dir / "up.inc", "[up]");
  WriteFile(dir / "elsewhere.inc", "[absolute]");
  WriteFile(dir / "cwd/header.inc", "[working directory]");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir / "cwd");
  struct Case {
    std::string path;
    std::string output;
  };
  const Case cases[] = {
      {"header.inc", "[beside]"},
      {"parts/menu.inc", "[menu]"},
      {"../up.inc", "[up]"},
      {dir / "elsewhere.inc", "[absolute]"},
  };
  ScriptHarness run(64, "{", "}", dir / "site/page.htm");
  MessageCapture capture;
  for (const Case& c : cases)
    EXPECT_EQ(run.Run("{FILE '" + c.path + "'}"), c.output) << c.path;
  // Inside a subroutine too, the page's folder counts.
  EXPECT_EQ(run.Run("{CALL f()}{SUBROUTINE f()}{FILE 'header.inc'}"), "[beside]\n");
  EXPECT_TRUE(capture.Messages().empty()) << capture.All();
  // The message names the file that was looked for.
  EXPECT_EQ(run.Run("a{FILE 'missing.inc'}b"), "ab");
  EXPECT_TRUE(capture.Has("E253 - Failed opening '" + dir / "site/missing.inc" +
                          "' in FILE command")) << capture.All();
  // A page named without a folder takes the path as it stands.
  ScriptHarness bare;
  EXPECT_EQ(bare.Run("{FILE 'header.inc'}"), "[working directory]");
  std::filesystem::current_path(before);
}

TEST(Commands, LogAddsLinesToTheVisitRecord) {
  ScriptHarness run;
  MessageCapture capture;
  run.Run("{LOG 'Visitor','x'}{LOG 'Two' ,,, 'y\r\nInjected=1'}");
  EXPECT_EQ(run.log().Pending(), "Visitor=x\r\nTwo=y  Injected=1\r\n");
  run.Run("{LOG 1, 'x'}{LOG 'a', 2}");
  EXPECT_TRUE(capture.Has("E255 - LOG param #1 must be string"));
  EXPECT_TRUE(capture.Has("E255 - LOG param #2 must be string"));
  run.Run("{LOG 'a', 'b'}", /*withLog=*/false);
  EXPECT_TRUE(capture.Has("W159 - LOG command failed - logging disabled for 'page.htm'"));
}

TEST(Commands, EventReportsWithTheScriptsKindAndId) {
  ScriptHarness run;
  MessageCapture capture;
  run.Run("{EVENT ERROR, 300, 'Quota exceeded'}{EVENT 4, 10, 'four'}{EVENT 3,,11,'three'}"
          "{EVENT -1, 12, 'minus'}");
  EXPECT_TRUE(capture.Has("E300 - Quota exceeded"));
  EXPECT_TRUE(capture.Has("W010 - four"));
  EXPECT_TRUE(capture.Has("I011 - three"));
  EXPECT_TRUE(capture.Has("I012 - minus"));
  run.Run("{EVENT 'x', 1, 'a'}{EVENT 1, 'x', 'a'}{EVENT 1, 1, 2}");
  EXPECT_TRUE(capture.Has("E255 - EVENT param #1 must be integer"));
  EXPECT_TRUE(capture.Has("E255 - EVENT param #2 must be integer"));
  EXPECT_TRUE(capture.Has("E255 - EVENT param #3 must be string"));
}

TEST(Commands, Headers) {
  ScriptHarness run;
  MessageCapture capture;
  run.Run("{HEADER 'X-Test', '1'}{SETHEADER 'Content-Type:', 'text/plain'}{ADDHEADER 'A',, 'b'}"
          "{HEADER '', '1'}{HEADER 'Empty', ''}");
  HeaderList& h = run.headers();
  ASSERT_EQ(h.iCount, 3);
  EXPECT_STREQ(h.cName[0].data(), "X-Test:");
  EXPECT_EQ(h.bAdd[0], 1);
  EXPECT_STREQ(h.cName[1].data(), "Content-Type:");
  EXPECT_STREQ(h.cValue[1].data(), "text/plain");
  EXPECT_EQ(h.bAdd[1], 0);
  EXPECT_STREQ(h.cName[2].data(), "A:");
  run.Run("{HEADER 1, 'x'}{HEADER 'x', 1}");
  EXPECT_TRUE(capture.Has("E255 - HEADER name (param #1) must be string"));
  EXPECT_TRUE(capture.Has("E255 - HEADER value (param #2) must be string"));
  run.Run("{i=0}{WHILE i < 6}{HEADER 'N' + STR('%i', i), 'v'}{i=i+1}{ENDWHILE}");
  EXPECT_EQ(h.iCount, 8);
  EXPECT_TRUE(capture.Has("E287 - HEADER command failed -  cannot add 'N5'"));
  EXPECT_FALSE(capture.Has("E287 - HEADER command failed -  cannot add 'N4'"));
}

// Regression: a script-built header name with a blank ("X Set-Cookie") went into the
// header block as it stood. Names must be HTTP tokens; others are refused with E287.
TEST(Commands, HeaderNamesMustBeTokens) {
  ScriptHarness run;
  MessageCapture capture;
  run.Run("{HEADER 'X Set-Cookie', 'evil=1'}{HEADER 'X:Y', '1'}{HEADER ':', '1'}"
          "{SETHEADER 'Tab\t', '1'}{ADDHEADER '(x)', '1'}{HEADER 'X-Ok:', '1'}"
          "{HEADER \"a1!#$%&'*+-.^_`|~\", '2'}");
  HeaderList& h = run.headers();
  ASSERT_EQ(h.iCount, 2) << capture.All();
  EXPECT_STREQ(h.cName[0].data(), "X-Ok:");
  EXPECT_STREQ(h.cName[1].data(), "a1!#$%&'*+-.^_`|~:");
  for (const char* name : {"X Set-Cookie", "X:Y", ":", "Tab\t", "(x)"})
    EXPECT_TRUE(capture.Has(std::string("E287 - HEADER command failed -  cannot add '") + name +
                            "'"))
        << name << capture.All();
}

const char* const kSubroutines =
    "{EXIT}"
    "{SUBROUTINE add(a, b, r)}{r = a + b}{RETURN}"
    "{SUBROUTINE touch(v)}{v = 'changed'}{RETURN}"
    "{SUBROUTINE early()}{IF 1}{RETURN}{ENDIF}{WRITE 'after'}{RETURN}"
    "{SUBROUTINE quit()}{WRITE 'q'}{EXIT 'left'}{WRITE 'never'}{RETURN}"
    "{SUBROUTINE peek()}{WRITE seen}{RETURN}"
    "{SUBROUTINE f(a)}{WRITE VALTYPE(&a)}{RETURN}"
    "{SUBROUTINE outer(n)}{CALL inner(n + 1, &got)}{WRITE got, _Year > 2000}{RETURN}"
    "{SUBROUTINE inner(m, out)}{out = m * 10}{RETURN}"
    "{SUBROUTINE bad(1x)}{RETURN}"
    "{SUBROUTINE down(n)}{IF n > 0}{CALL down(n - 1)}{ENDIF}{WRITE n}{RETURN}"
    "{SUBROUTINE settrue()}{TRUE = 5}{WRITE TRUE}{CALL showtrue()}{WRITE TRUE}{RETURN}"
    "{SUBROUTINE showtrue()}{WRITE TRUE}{TRUE = 7}{RETURN}"
    "{SUBROUTINE splitinto(q)}{WRITE TRUE}{CALL showtrue()}{STRSPLIT('a-b', '-', q, &rest)}"
    "{WRITE TRUE, rest}{CALL showtrue()}{RETURN}";

// An empty message means the run must report nothing at all; otherwise the text must be among the
// messages reported.
struct CallCase {
  const char* script;
  const char* output;
  const char* message;
};

const CallCase kCalls[] = {
    {"{x=0}{CALL add(2, 3, &x)}{WRITE x}", "5", ""},
    {"{y='kept'}{CALL touch(y)}{WRITE y}", "kept", ""},
    {"{y='kept'}{CALL touch(&y)}{WRITE y}", "changed", ""},
    {"{CALL touch(&fresh)}{WRITE fresh}", "changed", ""},
    {"{CALL early()}", "after", ""},
    {"{CALL quit()}{WRITE 'page goes on'}", "qpage goes on", "W153 - left"},
    {"{seen = 1}{CALL peek()}", "", "W152 - Undefined variable 'seen' used"},
    {"{CALL f (1)}", "", "E292 - CALL failed - Subroutine 'f ' not defined"},
    {"{CALL f(1,2)}", "",
     "E294 - CALL failed - Subroutine 'f' called with invalid or missing parameters"},
    {"{CALL f(nothing)}", "",
     "E294 - CALL failed - Subroutine 'f' called with invalid or missing parameters"},
    {"{CALL f()}", "4", ""},  // a is created by the pointer: no parameter a existed
    {"{CALL outer(4)}", "501", ""},
    {"{CALL bad(1)}", "",
     "E293 - CALL failed - Subroutine 'bad' defined with invalid or missing variables"},
    {"{CALL down(3)}", "0123", ""},
    {"{CALL down(20)}", "567891011121314151617181920", "E265 - Subroutine calls nested too deeply to call 'down'"},
    // A predefined variable assigned in a subroutine changes there and in what it calls,
    // never in its caller.
    {"{CALL settrue()}{WRITE TRUE}{CALL showtrue()}{WRITE TRUE}", "555111", ""},
    // Written through a pointer into the caller's block while a subroutine runs, the
    // caller's variable changes; the subroutine keeps the value it was called with.
    {"{p = &TRUE}{CALL splitinto(&p)}{WRITE TRUE}", "111b1a", ""},
};

TEST(Commands, CallSubroutinesOfThePage) {
  for (const CallCase& c : kCalls) {
    ScriptHarness run;
    MessageCapture capture;
    EXPECT_EQ(run.Run(std::string(c.script) + kSubroutines), c.output) << c.script;
    if (c.message[0]) {
      EXPECT_TRUE(capture.Has(c.message)) << c.script << "\n" << capture.All();
    } else {
      EXPECT_TRUE(capture.Messages().empty()) << c.script << "\n" << capture.All();
    }
  }
}

// A run finds a page's definition once per called name and runs it again from what it
// kept: the calls of a loop, names that only begin a header (the first such definition
// serves them), a name that no definition serves, each time with the same outcome.
TEST(Commands, RepeatedCallsOfARunFindTheSameDefinitions) {
  ScriptHarness run(-1);
  MessageCapture capture;
  const std::string out = run.Run(
      "{k = 0}{WHILE k < 3}{CALL ab(k)}{CALL a(k)}{CALL abc(k)}{CALL zz(k)}{k = k + 1}"
      "{ENDWHILE}{EXIT}"
      "{SUBROUTINE abc(n)}{WRITE 'C', n}{RETURN}"
      "{SUBROUTINE ab(n)}{WRITE 'B', n}{RETURN}");
  EXPECT_EQ(out, "C0C0C0C1C1C1C2C2C2");  // ab and a begin the header abc(n), the first
  const std::vector<std::string> messages = capture.Messages();
  ASSERT_EQ(messages.size(), 3u) << capture.All();
  for (const std::string& m : messages)
    EXPECT_NE(m.find("E292 - CALL failed - Subroutine 'zz' not defined"), std::string::npos) << m;
}

// A run object used for another page of the same length at the same place runs that
// page's definitions, not the ones the first page's calls found.
TEST(Commands, ARunUsedAgainFindsTheNewPagesDefinitions) {
  ScriptHarness run;
  const std::string first = "{CALL s(1)}{EXIT}{SUBROUTINE s(n)}{WRITE 'one', n}{RETURN}";
  std::string second = first;
  second.replace(second.find("one"), 3, "two");
  EXPECT_EQ(run.Run(first), "one1");
  EXPECT_EQ(run.Run(second), "two1");
  EXPECT_EQ(run.Run(first), "one1");
}

// The same for the blocks that close an IF: a page of the same length whose ENDIF stands
// elsewhere is read with its own ENDIF.
TEST(Commands, ARunUsedAgainFindsTheNewPagesClosingBlocks) {
  ScriptHarness run;
  MessageCapture capture;
  EXPECT_EQ(run.Run("{IF 0}x{ENDIF}{WRITE 'y'}"), "y");
  EXPECT_EQ(run.Run("{IF 0}x{WRITE 'y'}{ENDIF}"), "");
  EXPECT_EQ(run.Run("{IF 1}x{ELSE}{WRITE 'y'}{ENDIF}"), "x");
  EXPECT_EQ(run.Run("{IF 0}x{WRITE 'y'}{ELSE}{ENDIF}"), "");
  EXPECT_TRUE(capture.Messages().empty()) << capture.All();
}

TEST(Commands, CallNamesOfSixtyFourCharactersAreRefused) {
  ScriptHarness run;
  MessageCapture capture;
  run.Run("{CALL " + std::string(64, 'n') + "()}");
  EXPECT_TRUE(capture.Has("E291 - CALL failed - Subroutine name invalid or too long"));
  MessageCapture second;
  run.Run("{CALL nowhere}");  // no "(" anywhere after it
  EXPECT_TRUE(second.Has("E291 - CALL failed - Subroutine name invalid or too long"));
}

TEST(Commands, ExitInsideAndOutsideSubroutines) {
  ScriptHarness run;
  EXPECT_EQ(run.Run("a{EXIT}b"), "a");
  EXPECT_EQ(run.runFlag(), 0);
  EXPECT_EQ(run.Run("a{IF 1}b{EXIT}c{ENDIF}d"), "ab");
  EXPECT_EQ(run.Run("{CALL s()}d{SUBROUTINE s()}{i=0}{WHILE i < 2}{i=i+1}{WRITE i}{EXIT}x{ENDWHILE}"
                    "{WRITE 'e'}{RETURN}"),
            "12ed");
}

TEST(Commands, StalePointerFromASubroutineIsRefused) {
  ScriptHarness run;
  MessageCapture capture;
  run.Run("{CALL leak(&p)}{STRSPLIT('a=b', '=', p, &r)}"
          "{SUBROUTINE leak(out)}{out = &local}{RETURN}");
  EXPECT_EQ(run.Var("P").iType, VT_POINTER);
  EXPECT_TRUE(capture.Has("E255 - STRSPLIT() arg 3 must point to variable"));
}

// A registry file of the test's own with a "Subroutines" key.
class RegistrySubroutines : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = dir_ / "registry.reg";
    WriteFile(dir_ / "body.txt", "{WRITE 'from file ', n}{RETURN}");
    const std::string path = dir_ / "body.txt";
    std::string escaped;
    // Backslashes are doubled because a quoted string in a registry file uses the backslash as its
    // escape character.
    for (char c : path) escaped += (c == '\\') ? std::string("\\\\") : std::string(1, c);
    WriteFile(file,
              "REGEDIT4\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Test\\Subroutines]\r\n"
              "\"skipped(n)\"=hex:01,02\r\n"
              // g(n): the lines {WRITE 'reg ', n} and {RETURN}
              "\"g(n)\"=hex(7):7b,57,52,49,54,45,20,27,72,65,67,20,27,2c,20,6e,7d,00,"
              "7b,52,45,54,55,52,4e,7d,00,00\r\n"
              "\"missingfile(n)\"=\"/nonexistent/body.txt\"\r\n"
              "\"h(n)\"=\"" + escaped + "\"\r\n");
    // The variable must be set before the key is opened, so that the key comes from this file.
    setenv("QUIVEX_REGISTRY", file.c_str(), 1);
    ASSERT_TRUE(RegistryOpenKey(HKEY_LOCAL_MACHINE, "Software\\Test\\Subroutines", false,
                                &g_Settings.hSubroutinesKey));
  }
  // The handle is a global, so it is closed and then cleared; a later test in the same process
  // would otherwise look for subroutines through a closed key.
  void TearDown() override {
    RegistryCloseKey(g_Settings.hSubroutinesKey);
    g_Settings.hSubroutinesKey = nullptr;
    unsetenv("QUIVEX_REGISTRY");
  }
  ScratchDir dir_;
};

TEST_F(RegistrySubroutines, MultiStringAndFileBodies) {
  ScriptHarness run;
  MessageCapture capture;
  EXPECT_EQ(run.Run("{CALL g(1)}|{CALL h(2)}"), "reg 1\n|from file 2");
  EXPECT_TRUE(capture.Messages().empty()) << capture.All();
  EXPECT_EQ(run.Run("{CALL missingfile(3)}"), "");
  EXPECT_TRUE(capture.Has("E292 - CALL failed - Subroutine 'missingfile' not defined"));
}

TEST_F(RegistrySubroutines, PageDefinitionsHideTheRegistry) {
  ScriptHarness run;
  MessageCapture capture;
  EXPECT_EQ(run.Run("{CALL g(1)}{SUBROUTINE other()}{RETURN}"), "");
  EXPECT_TRUE(capture.Has("E292 - CALL failed - Subroutine 'g' not defined"));
}

// The deepest nesting the bounds allow, in a thread with a 1 MiB stack (larger under the
// sanitizers, whose frames are several times bigger): subroutine calls to their limit, each
// body nested in IFs so that the bodies reach their limit too, and at the bottom an
// expression nested to its limit and one body too many.
void* RunDeepestPage(void* out) {
  std::string deepExpr = "'x'";
  for (int i = 0; i < MAX_EVALUATION_DEPTH; ++i) deepExpr = "STRUPR(" + deepExpr + ")";
  static_assert(MAX_LEVEL_DEPTH == 4 * MAX_CALL_DEPTH);  // each call: its body and 3 IFs
  std::string page = "{CALL down(" + std::to_string(MAX_CALL_DEPTH - 1) + ")}{EXIT}"
                     "{SUBROUTINE down(n)}{IF 1}{IF 1}{IF n > 0}{CALL down(n - 1)}{ELSE}"
                     "{WRITE " + deepExpr + "}{IF 1}too deep{ENDIF}{ENDIF}{ENDIF}{ENDIF}{RETURN}";
  ScriptHarness run;
  MessageCapture capture;
  const std::string output = run.Run(page);
  *static_cast<std::string*>(out) = output + "|" + capture.All();
  return nullptr;
}

TEST(Commands, DeepestNestingFitsAWorkerThreadStack) {
#if defined(__SANITIZE_ADDRESS__)
  const size_t stackSize = 8u << 20;
#else
  const size_t stackSize = 1u << 20;
#endif
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackSize);
  std::string output;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, RunDeepestPage, &output), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Inside the subroutine the message names it.
  EXPECT_EQ(output, "X|down(n): E264 Command blocks nested too deeply\n");
}

}  // namespace
