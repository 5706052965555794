// Expressions and their values and messages: precedence, parentheses, function calls,
// variables, pointers, numbers, strings and the syntax errors.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "support/test_support.h"

namespace {

// Expressions are evaluated through ScriptRun::Eval, and the result, put into words by Describe,
// is compared with the expected text along with the messages reported. The tables go through
// RunTable, which gives each row a new run and a new capture, so rows cannot affect one another.
// The later tests keep one ScriptRun instead, because variables set by Run must still be there for
// the Eval calls after it. Where they need to tell the messages of one step from those of another,
// they make a further capture at that point.
struct Case {
  const char* expression;
  const char* value;     // Describe() of the result
  const char* messages;  // the messages reported, "id - text" joined by " | "; "" for none
};

// The messages keep the order in which they were reported, so a row with two of them also fixes
// which comes first.
std::string Joined(const MessageCapture& capture) {
  std::string all;
  for (const auto& m : capture.Messages()) all += (all.empty() ? "" : " | ") + m;
  return all;
}

void RunTable(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    ScriptRun run;
    MessageCapture capture;
    const Value v = run.Eval(cases[i].expression);
    EXPECT_EQ(Describe(v), cases[i].value) << cases[i].expression;
    // The comparison is exact, so an extra message fails the row just as a missing one does.
    EXPECT_EQ(Joined(capture), cases[i].messages) << cases[i].expression;
  }
}

// Precedence is not that of C. A shift is done before a following multiplication: 1 << 2 * 3 is 4
// * 3 = 12, not 64. && binds tighter than the comparisons: 5 > 1 && 0 is 5 > 0, so 1. A surplus )
// is ignored, and a missing one brings a warning but keeps the value. "2 3 *" works because
// operands simply wait on a stack until an operator takes them.
const Case kPrecedence[] = {
    {"2 + 3 * 4", "int 14", ""},
    {"(2 + 3) * 4", "int 20", ""},
    {"8 - 3 - 2", "int 3", ""},
    {"1 << 2 * 3", "int 12", ""},
    {"1 + 2 == 3", "int 1", ""},
    {"1 < 2 && 3 < 4", "int 1", ""},
    {"(1 < 2) && (3 < 4)", "int 1", ""},
    {"5 > 1 && 0", "int 1", ""},
    {"- -5", "int 5", ""},
    {"-2 * 3", "int -6", ""},
    {"3 + - - 5", "int 8", ""},
    {"!!7", "int 1", ""},
    {"+4", "int 4", ""},
    {"(1 + 2)) * 3", "int 9", ""},
    {"(1 + 2", "int 3", "W157 - Missing ) in expression"},
    {"2 3 *", "int 6", ""},
    {"1 | 2 || 0", "int 1", ""},
};

// An integer too large for 32 bits becomes -1; wrapping round would make 4294967296 zero. Without
// a decimal point, 1E5 is just the integer 1, while 2.5D1 is a real number with an exponent. A
// quote cannot be doubled to put it inside a string: 'a''b' is two constants in a row, which is an
// error.
const Case kNumbersAndStrings[] = {
    {"0x1F", "int 31", ""},
    {"010", "int 8", ""},
    {"09", "int 0", ""},  // octal digits stop at the 9
    {"1.5e2", "real 150", ""},
    {"2.5D1", "real 25", ""},
    {".5", "real 0.5", ""},
    {"4294967296", "int -1", ""},
    {"4294967295", "int -1", ""},
    {"2.5e2-1", "real 249", ""},
    {"1E5", "int 1", ""},
    {"\"it's\"", "str 'it's'", ""},
    {"'say \"hi\"'", "str 'say \"hi\"'", ""},
    {"'a}b'", "str 'a}b'", ""},
    {"'abc", "str 'abc'", "E270 - Missing end quote in string constant"},
    {"'a''b'", "none", "E271 - String constant not expected"},
    {"1 .5", "none", "E271 - Real constant not expected"},
};

// An expression must leave exactly one value on the stack, so empty text and a failed + both end
// in E278. A failed negation is milder: it reports E282 but leaves its operand as the result.
const Case kSyntaxErrors[] = {
    {"", "none", "E278 - Stack mismatch in expression"},
    {"   ", "none", "E278 - Stack mismatch in expression"},
    {"}1", "none", "E278 - Stack mismatch in expression"},
    {"* 2", "none", "E272 - Operator not expected"},
    {"< 2", "none", "E272 - Operator not expected"},
    {"|2", "none", "E272 - Operator not expected"},
    {"& 5", "none", "E272 - Operator not expected"},
    {"1 = 2", "none", "E273 - Invalid operator"},
    {"1 ! 2", "none", "E273 - Invalid operator"},
    {"1 (2)", "none", "E273 - ( not expected"},
    {"1 + )", "none", "E273 - ) not expected"},
    {"1 STRLEN('a')", "none", "E274 - Function not expected"},
    {", 1", "none", "E274 - , not expected"},
    {"1 x", "none", "E275 - Variable not expected"},
    {"STRLEN 'abc'", "none", "E276 - ( expected after function name"},
    {"1 + 'a'", "none",
     "E282 - + failed on bad or incompatible arguments | E278 - Stack mismatch in expression"},
    {"-'a'", "str 'a'", "E282 - Negation defined on numeric argument only"},
    {"2 *", "none", "E280 - Data stack underflow | E278 - Stack mismatch in expression"},
};

// A parameter without a value counts as the one that failed, so STRLEN() and STRLEN(nothing)
// report "not 1 (or param #1 is invalid)". The message repeats the function name in the case the
// script used, though case does not matter for finding it. NULL is no constant but an ordinary
// undefined variable.
const Case kFunctions[] = {
    {"STRLEN('abc')", "int 3", ""},
    {"strlen('abc')", "int 3", ""},
    {"STRLEN ('abc')", "int 3", ""},
    {"STRLEN('a', 'b')", "none",
     "E279 - 'STRLEN()' requires 1 parameter(s), not 2 (or param #2 is invalid)"},
    {"strlen('a', 'b')", "none",
     "E279 - 'strlen()' requires 1 parameter(s), not 2 (or param #2 is invalid)"},
    {"STRLEN()", "none",
     "E273 - ) not expected yet in function | "
     "E279 - 'STRLEN()' requires 1 parameter(s), not 1 (or param #1 is invalid)"},
    {"STRLEN(, 1)", "none",
     "E274 - , not expected yet in function parameter | "
     "E279 - 'STRLEN()' requires 1 parameter(s), not 1 (or param #1 is invalid)"},
    {"STRLEN(nothing)", "none",
     "W152 - Undefined variable 'nothing' used | "
     "E279 - 'STRLEN()' requires 1 parameter(s), not 1 (or param #1 is invalid)"},
    {"STRLEN(STRUPR('ab') + 'c') * 2", "int 6", ""},
    {"GETFILEINFO(1, 2, 3, 4, 5)", "none",
     "E279 - 'GETFILEINFO()' requires 6 parameter(s), not 5 (or param #5 is invalid)"},
    {"STRLEN(1)", "none", "E255 - STRLEN() arg must be string"},
    {"VALTYPE(&X)", "int 4", ""},
    {"undefined", "none", "W152 - Undefined variable 'undefined' used"},
    {"NULL", "none", "W152 - Undefined variable 'NULL' used"},
    {"TRUE + ERROR", "int 3", ""},
};

TEST(Evaluator, PrecedenceAndGrouping) { RunTable(kPrecedence, std::size(kPrecedence)); }
TEST(Evaluator, NumbersAndStrings) { RunTable(kNumbersAndStrings, std::size(kNumbersAndStrings)); }
TEST(Evaluator, SyntaxErrors) { RunTable(kSyntaxErrors, std::size(kSyntaxErrors)); }
TEST(Evaluator, FunctionCalls) { RunTable(kFunctions, std::size(kFunctions)); }

TEST(Evaluator, StopPositions) {
  // The second argument of Eval receives the offset at which reading stopped. In "1 + 2} x" that
  // is 5, the offset of the } itself, so the delimiter is left for the caller.
  struct Stop { const char* text; size_t at; };
  const Stop stops[] = {
      {"a1, b", 2},        // an outer comma ends the expression before it
      {"1 + 2} x", 5},     // the command-end delimiter
      {"1]", 1},           // a character that starts no token
      {"* 2", 1},          // after a * that is not expected
      {"< 2", 0},          // at a < that is not expected
      {"1 = 2", 3},        // after a lone =
      {"STRLEN 'a'", 6},   // just after the function name
  };
  for (const Stop& s : stops) {
    ScriptRun run;
    MessageCapture capture;
    size_t at = 0;
    run.Eval(s.text, &at);
    EXPECT_EQ(at, s.at) << s.text;
  }
}

TEST(Evaluator, CommaAtTopLevelYieldsFirstValue) {
  ScriptRun run;
  run.Run("{a = 4}");
  MessageCapture capture;
  // b is undefined, yet no W152 appears: what follows the comma is not evaluated.
  EXPECT_EQ(Describe(run.Eval("a, b")), "int 4");
  EXPECT_TRUE(capture.Messages().empty()) << capture.All();
}

TEST(Evaluator, ArraysNameTheSameVariable) {
  ScriptRun run;
  run.Run("{a[5] = 1}{a[\"x\"] = 'lower'}");
  // An integer index is padded with zeros to three characters, so 5 and "005" name the same
  // element. The sign counts towards the width, which makes -5 into -05, and longer numbers such
  // as 1234 stay as they are. Letters in a string index are matched without regard to case.
  for (const char* e : {"a[005]", "a[\"005\"]", "A[5]", "a[2+3]"})
    EXPECT_EQ(Describe(run.Eval(e)), "int 1") << e;
  EXPECT_EQ(Describe(run.Eval("a[\"X\"]")), "str 'lower'");
  EXPECT_EQ(Describe(run.Var("A[X]")), "str 'lower'");
  run.Run("{b[-5] = 7}{c[1234] = 8}");
  EXPECT_EQ(Describe(run.Var("B[-05]")), "int 7");
  EXPECT_EQ(Describe(run.Var("C[1234]")), "int 8");
}

TEST(Evaluator, BadIndexes) {
  ScriptRun run;
  MessageCapture capture;
  run.Run("{a = 3}");
  // The bad index is dropped, not the whole expression, so the value is that of the variable
  // without an index.
  EXPECT_EQ(Describe(run.Eval("a[1.5]")), "int 3");  // the plain name A
  EXPECT_TRUE(capture.Has("E281 - Invalid array index - must be integer or string"));
  MessageCapture second;
  run.Run("{WRITE b[5}");
  EXPECT_TRUE(second.Has("E261 - Missing ] after array index"));
}

TEST(Evaluator, PointerCreatesTheVariable) {
  ScriptRun run;
  MessageCapture capture;
  const int before = run.vblock().iLast;
  EXPECT_EQ(Describe(run.Eval("&X")), "ptr X");
  // Taking the address of an unknown name adds one variable, which has no type until something is
  // stored in it. This is what lets a script pass &name for a result it has not set before.
  EXPECT_EQ(run.vblock().iLast, before + 1);
  EXPECT_EQ(run.Var("X").iType, VT_NONE);
  EXPECT_EQ(Describe(run.Eval("& 1")), "none");
  EXPECT_TRUE(capture.Has("E272 - Operator not expected"));
}

TEST(Evaluator, PointerRefusedWhenTheBlockIsFull) {
  ScriptRun run;
  std::string page;
  // The filling starts after the entries a new run already has, and each assignment takes one
  // slot, so the last one lands in slot VBLOCK_SLOTS - 1.
  for (int i = run.vblock().iLast + 1; i < VBLOCK_SLOTS; ++i)
    page += "{v" + std::to_string(i) + " = 1}";
  run.Run(page);
  ASSERT_EQ(run.vblock().iLast, VBLOCK_SLOTS - 1);
  MessageCapture capture;
  EXPECT_EQ(Describe(run.Eval("VALTYPE(&fresh)")), "none");
  EXPECT_TRUE(capture.Has("E257 - Out of Variable space in AddVBlockEntry"));
  EXPECT_TRUE(capture.Has("E283 - Unable to create pointer to variable 'fresh'"));
  MessageCapture existing;
  // Only a new name needs a slot. v20 was made by the filling loop, so the assignment reuses its
  // entry.
  run.Run("{v20 = 5}");  // an existing variable can still be assigned
  EXPECT_EQ(Describe(run.Var("V20")), "int 5");
  EXPECT_FALSE(existing.HasId("E257"));
}

TEST(Evaluator, LimitsOfTheOperatorStackAndNesting) {
  ScriptRun run;
  {
    // 15 pending operators fit, the 16th is refused.
    std::string ok = "1", deep = "1";
    // Each open parenthesis holds back the + before it until the innermost 1 has been read.
    // Fifteen additions to that 1 give 16.
    for (int i = 0; i < 15; ++i) ok = "1+(" + ok + ")";
    for (int i = 0; i < 16; ++i) deep = "1+(" + deep + ")";
    MessageCapture capture;
    EXPECT_EQ(Describe(run.Eval(ok)), "int 16");
    EXPECT_TRUE(capture.Messages().empty()) << capture.All();
    EXPECT_EQ(Describe(run.Eval(deep)), "none");
    EXPECT_TRUE(capture.Has("E263 - Too many pending operators in expression"));
  }
  {
    // Nested evaluations: 16 levels of arguments, or of array indexes, below the outer
    // one work, one more fails.
    EXPECT_EQ(MAX_EVALUATION_DEPTH, 16);
    std::string ok = "'x'", okIndex = "0";
    for (int i = 0; i < MAX_EVALUATION_DEPTH; ++i) {
      ok = "STRUPR(" + ok + ")";
      // Each index is itself an element of a. Since a[0] is set to 0 below, every level yields 0
      // again and the nesting can go on to any depth.
      okIndex = "a[" + okIndex + "]";
    }
    MessageCapture capture;
    run.Run("{a[0] = 0}");
    EXPECT_EQ(Describe(run.Eval(ok)), "str 'X'");
    // This succeeds on the same run right after another evaluation of full depth, so the depth
    // must be given back when an evaluation ends.
    EXPECT_EQ(Describe(run.Eval(okIndex)), "int 0");
    EXPECT_TRUE(capture.Messages().empty()) << capture.All();
    EXPECT_EQ(Describe(run.Eval("STRUPR(" + ok + ")")), "none");
    EXPECT_TRUE(capture.Has("E262 - Expression nested too deeply"));
    MessageCapture index;
    run.Eval("a[" + okIndex + "]");
    EXPECT_TRUE(index.Has("E262 - Expression nested too deeply"));
  }
}

TEST(Evaluator, LongTokensAreCut) {
  ScriptRun run;
  MessageCapture capture;
  const std::string s(300, 'q');
  // Text beyond the limit is dropped and the rest is kept as the value: 255 characters for a
  // string and, below, 63 for a variable name. Two names alike in their first 63 characters are
  // therefore one variable.
  EXPECT_EQ(Describe(run.Eval("'" + s + "'")), "str '" + s.substr(0, 255) + "'");
  const std::string name(100, 'n');
  run.Run("{" + name + " = 1}");
  EXPECT_EQ(Describe(run.Var(name.substr(0, 63).c_str())), "int 1");
  EXPECT_EQ(Describe(run.Eval("1" + std::string(300, '0'))), "int -1");
}

}  // namespace
