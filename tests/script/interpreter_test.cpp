// Pages and their outputs: text and blocks, comments, assignments, IF/ELSE/ENDIF, loops and
// their budget, stray closing blocks, function-call statements.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "support/test_support.h"

namespace {

// A row pairs a page with its complete output. The message only has to be among those reported,
// since one mistake in a page may cause several.
struct Page {
  const char* text;
  const char* output;
  const char* message;  // one message that must be reported, or "" for none at all
};

// The loop rows show how the limit of 64 counts. The body runs once more before the loop stops,
// hence 65. Loops that follow each other share the limit: 40 passes leave 24, so j ends at 25. A
// loop inside another counts anew on each outer pass, so 3 times 50 raises no warning. Closing
// keywords must stand directly after the delimiter, so { ENDIF} closes nothing, but {ENDIFX=1}
// does.
const Page kPages[] = {
    {"plain text", "plain text", ""},
    {"a{}b", "a}b", "E250 - Syntax: Keyword invalid or missing"},
    {"{! note}x{// note}y", "xy", ""},
    {"{/ note}", "/ note}", "E250 - Syntax: Keyword invalid or missing"},
    {"{x=1}{y = x + 1}{WRITE y}", "2", ""},
    {"{x 5}{WRITE x}", "5", ""},
    {"{a,b=7}{WRITE a, b}", "77", ""},
    {"{a, b = 1}{WRITE a}", "", "E273 - Invalid operator"},
    {"{x == 3}{WRITE x}", "3", ""},
    {"{WRITE 'a', 1, 2.5}", "a12.5", ""},
    {"{WRITE, 'x',,'y'}", "xy", "E274 - , not expected"},
    {"{WRITE 1.0/3}|{WRITE 1000000.0}|{WRITE 0.00001}", "0.333333|1e+006|1e-005", ""},
    {"[{WRITE}][{WRITE ''}]", "[][]", "E278 - Stack mismatch in expression"},
    {"{WRITE nothing}.", ".", "W152 - Undefined variable 'nothing' used"},
    {"{i=0}{WHILE 1}{i=i+1}{ENDWHILE}{WRITE i}", "65",
     "W151 - WHILE-ENDWHILE loop terminated after 64 iterations"},
    {"{i=0}{WHILE i < 40}{i=i+1}{ENDWHILE}{j=0}{WHILE j < 40}{j=j+1}{ENDWHILE}{WRITE i, ' ', j}",
     "40 25", "W151 - WHILE-ENDWHILE loop terminated after 64 iterations"},
    {"{i=0}{WHILE i < 3}{j=0}{WHILE j < 50}{j=j+1}{ENDWHILE}{i=i+1}{ENDWHILE}{WRITE i, j}", "350",
     ""},
    {"{REPEAT}x{UNTIL 1}", "x", ""},
    {"{i=0}{REPEAT}{i=i+1}{UNTIL i == 3}{WRITE i}", "3", ""},
    {"{i=0}{REPEAT}{i=i+1}{UNTIL 0}{WRITE i}", "65",
     "W151 - REPEAT-UNTIL loop terminated after 64 iterations"},
    {"{IF 0}a{ELSE}b{ENDIF}", "b", ""},
    {"{IF 1}a{ELSE}b{ENDIF}", "a", ""},
    {"{IF 1}x{ENDIF}", "x", ""},
    {"{if 1}x{endif}", "x", ""},
    {"{IF 1}x{ ENDIF}", "", "E251 - Syntax: ENDIF missing"},
    {"{IF 1}x{ENDIFX=1}y", "xy", ""},
    {"{a=1}{b=0}{IF a}{IF b}1{ELSE}2{ENDIF}{ELSE}3{ENDIF}", "2", ""},
    {"{a=0}{IF a}{IF 1}1{ELSE}2{ENDIF}{ELSE}3{ENDIF}", "3", ""},
    {"{IF 'x'}s{ENDIF}", "s", ""},
    {"{IF nothing}a{ELSE}b{ENDIF}", "b", "W150 - Invalid logical value - FALSE returned"},
    {"a{ENDWHILE}b", "ab", "E251 - Syntax: ENDWHILE before WHILE"},
    {"a{ELSE}b", "ab", "E251 - Syntax: ELSE before IF"},
    {"a{ENDIF}b", "ab", "E251 - Syntax: ENDIF before IF"},
    {"a{UNTIL 1}b", "ab", "E251 - Syntax: UNTIL before REPEAT"},
    {"a{WHILE 0}b", "a", "E251 - Syntax: ENDWHILE missing"},
    {"a{WHILE 1}b", "ab", "E251 - Syntax: ENDWHILE missing"},
    {"a{REPEAT}b", "ab", "E251 - Syntax: UNTIL missing"},
    {"{STRLEN('x')}.", ".", ""},
    {"{STRLEN('x','y')}", "",
     "E279 - 'STRLEN()' requires 1 parameter(s), not 2 (or param #2 is invalid)"},
    {"{STR = 5}", "", "E276 - ( expected after function name"},
    {"{STRSPLIT('a=b', '=', &l, &r)}{WRITE l, '|', r}", "a|b", ""},
    {"x{EXIT 'done'}y", "x", "W153 - done"},
    {"x{RETURN}y", "x", ""},
    {"x{SUBROUTINE f()}y", "x", ""},
};

// Each page gets its own run, so variables and the loop count start fresh.
TEST(Interpreter, Pages) {
  for (const Page& p : kPages) {
    ScriptRun run;
    MessageCapture capture;
    EXPECT_EQ(run.Run(p.text), p.output) << p.text;
    // Unlike in the function table, the number of messages is not checked here.
    if (p.message[0]) {
      EXPECT_TRUE(capture.Has(p.message)) << p.text << "\n" << capture.All();
    } else {
      EXPECT_TRUE(capture.Messages().empty()) << p.text << "\n" << capture.All();
    }
  }
}

// A function name at the start of a statement makes it a call, so "= 5" is taken for a faulty
// parameter list. The page table checks the first message and this test the one that follows it.
TEST(Interpreter, StatementThatIsAFunctionNameAssignsNothing) {
  ScriptRun run;
  MessageCapture capture;
  run.Run("{STR = 5}");
  EXPECT_TRUE(capture.Has(
      "E279 - 'STR()' requires 2 parameter(s), not 1 (or param #1 is invalid)"));
  // No variable was created, for which Var gives the type -1.
  EXPECT_EQ(run.Var("STR").iType, -1);
}

TEST(Interpreter, Pieces) {
  ScriptRun run;
  run.Run("no blocks at all");
  EXPECT_EQ(run.mblock().iCount, 1);
  // The same run is used again, so the count of 0 also shows that each run drops the pieces of the
  // one before.
  run.Run("");
  EXPECT_EQ(run.mblock().iCount, 0);
  run.Run("{x=1}");  // a run that reached a block leaves a piece, if only an empty one
  EXPECT_EQ(run.mblock().iCount, 1);
  EXPECT_EQ(run.Output(), "");
}

TEST(Interpreter, NegativeLoopLimitIsNoLimit) {
  ScriptRun run(-1);
  MessageCapture capture;
  // 20000 passes are far beyond the usual 64, so the output and the empty capture both show that
  // nothing was counted against a limit.
  EXPECT_EQ(run.Run("{i=0}{WHILE i < 20000}{i=i+1}{ENDWHILE}{WRITE i}"), "20000");
  EXPECT_TRUE(capture.Messages().empty()) << capture.All();
}

TEST(Interpreter, OtherDelimiters) {
  // Delimiters may be longer than one character. The x == 5 inside the last block also shows that
  // a statement ends only at the full "%>".
  ScriptRun run(64, "<%", "%>");
  EXPECT_EQ(run.Run("a<%x = 2 + 3%>b<%WRITE x%>c<%IF x == 5%>y<%ENDIF%>"), "ab5cy");
}

TEST(Interpreter, NestingOfBodiesIsBounded) {
  ScriptRun run;
  // Builds n IF blocks around the word "core", so the number of nested bodies is exactly n.
  auto nested = [](int n) {
    std::string page;
    for (int i = 0; i < n; ++i) page += "{IF 1}";
    page += "core";
    for (int i = 0; i < n; ++i) page += "{ENDIF}";
    return page;
  };
  // 64 bodies below the page's own level work, the 65th is refused.
  MessageCapture capture;
  // The limit is pinned here because the two runs below only follow whatever it is set to.
  EXPECT_EQ(MAX_LEVEL_DEPTH, 64);
  EXPECT_EQ(run.Run(nested(MAX_LEVEL_DEPTH)), "core");
  EXPECT_TRUE(capture.Messages().empty()) << capture.All();
  // The refused body is skipped with its text, but its closing blocks still match up, so the page
  // goes on with "after".
  EXPECT_EQ(run.Run(nested(MAX_LEVEL_DEPTH + 1) + "after"), "after");
  EXPECT_TRUE(capture.Has("E264 - Command blocks nested too deeply"));
}

}  // namespace
