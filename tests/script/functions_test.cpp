// The string and number functions, the function table, and the values, stack and
// variables underneath them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "core/random.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "script/function_table.h"
#include "script_fixture.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace {

// Checks script functions by running real expressions and comparing the result's type, value and
// reported messages with fixed expectations. Most tests build a ScriptHarness, evaluate text
// through it and read the answer back with Describe or from the variable block. Others call the
// function table, the value stack, the piece list and the loader of predefined variables directly,
// to reach limits and refusals that a page would rarely meet. A MessageCapture has to exist before
// the call whose messages are checked. The configuration test also changes g_Settings and an
// environment variable, which outlive a single test, so it puts both back at its end.
struct Case {
  const char* expression;
  // The result in the form Describe gives, type word first, so that "int 2" and "real 2" count as
  // different. Reals go through %g and so compare to six significant digits.
  const char* value;
  const char* message;  // one message that must be reported, or "" for none at all
};

// A "none" row is a call refused for a wrong argument: it leaves a value without a type, together
// with its message. The literals holding \x9f are split before the "e" because a hex escape takes
// every hex digit after it, and "\x9fe" would be read as one number too large for a char.
// INT(2.9999999) gives 3 while INT(-3.99) gives -3: reals are cut toward zero, except that one
// just short of a whole number counts as that number.
const Case kFunctions[] = {
    {"SUBSTR('abcdef', 2, 3)", "str 'cde'", ""},
    {"SUBSTR('abcdef', 4, 10)", "str 'ef'", ""},
    {"SUBSTR('abcdef', 1, -1)", "str 'bcdef'", ""},
    {"SUBSTR('abc', 7, 2)", "str ''", ""},
    {"SUBSTR('abc', 3, 1)", "str ''", ""},
    {"SUBSTR('abc', 0, 0)", "str ''", ""},
    {"SUBSTR('abc', 0, -5)", "str 'abc'", ""},
    {"SUBSTR('abc', -1, 2)", "str ''", ""},
    {"SUBSTR(1, 0, 0)", "none", "E255 - SUBSTR() arg 1 must be string"},
    {"SUBSTR('a', 'b', 0)", "none", "E255 - SUBSTR() arg 2 must be integer"},
    {"SUBSTR('a', 0, 'c')", "none", "E255 - SUBSTR() arg 3 must be integer"},
    {"STRUPR('stra\xc3\x9f" "e 1a')", "str 'STRA\xc3\x9f" "E 1A'", ""},
    {"STRUPR(1)", "none", "E255 - STRUPR() arg must be string"},
    {"LTRIM(' \t\xc4x ')", "str '\xc4x '", ""},
    {"RTRIM(' x \r\n')", "str ' x'", ""},
    {"LTRIM('   ')", "str ''", ""},
    {"LTRIM(1)", "none", "E255 - LTRIM() arg must be string"},
    {"RTRIM(1)", "none", "E255 - RTRIM() arg must be string"},
    {"STRPOS('abcabc', 'bc', 0)", "int 1", ""},
    {"STRPOS('abcabc', 'bc', 2)", "int 4", ""},
    {"STRPOS('abc', 'c', 3)", "int -1", ""},
    {"STRPOS('abc', '', 0)", "int -1", ""},
    {"STRPOS('aaa', 'a', -1)", "int -1", ""},
    {"STRPOS('abc', 'abc', 0)", "int 0", ""},
    {"STRPOS(1, 'a', 0)", "none", "E255 - STRPOS() arg 1 must be string"},
    {"STRPOS('a', 1, 0)", "none", "E255 - STRPOS() arg 2 must be string"},
    {"STRPOS('a', 'a', '0')", "none", "E255 - STRPOS() arg 3 must be integer"},
    {"STRCPY('Hello World', 'XY', 2)", "str 'HeXYo World'", ""},
    {"STRCPY('Hello', 'p!', 4)", "str 'Hellp!'", ""},
    {"STRCPY('Hello', '', 2)", "str 'He'", ""},
    {"STRCPY('Hello', 'X', 5)", "str 'Hello'", ""},
    {"STRCPY('abc', 'XYZW', 1)", "str 'aXYZW'", ""},
    {"STRCPY('abc', 'X', -1)", "str 'abc'", ""},
    {"STRCPY(1, 'a', 0)", "none", "E255 - STRCPY() arg 1 must be string"},
    {"STRCPY('a', 1, 0)", "none", "E255 - STRCPY() arg 2 must be string"},
    {"STRCPY('a', 'b', 'c')", "none", "E255 - STRCPY() arg 3 must be integer"},
    {"STR('%05i', 42)", "str '00042'", ""},
    {"STR('%.2f', 3.14159)", "str '3.14'", ""},
    {"STR('[%s]', 'x')", "str '[x]'", ""},
    {"STR('%x|%%', 255)", "str 'ff|%'", ""},
    {"STR('%ld', -7)", "str '-7'", ""},
    {"STR('no conversion', 1)", "str 'no conversion'", ""},
    {"STR(1, 1)", "none", "E255 - STR() arg 1 must be string"},
    {"STR('%s', 1)", "none", "E266 - STR() format must hold one conversion that suits the value"},
    {"STR('%d %d', 1)", "none", "E266 - STR() format must hold one conversion that suits the value"},
    {"STR('%n', 1)", "none", "E266 - STR() format must hold one conversion that suits the value"},
    {"STR('%*d', 1)", "none", "E266 - STR() format must hold one conversion that suits the value"},
    {"STR('%f', 1)", "none", "E266 - STR() format must hold one conversion that suits the value"},
    {"STR('%#s', 'x')", "str 'x'", ""},
    {"STR('%-+-+i', 5)", "str '+5'", ""},
    {"STR('%', 1)", "none", "E266 - STR() format must hold one conversion that suits the value"},
    {"STRLEN(STR('%1000d', 1) + STR('%1000d', 1))", "int 1023", ""},
    {"INT(3.99)", "int 3", ""},
    {"INT(-3.99)", "int -3", ""},
    {"INT(2.9999999)", "int 3", ""},
    {"INT(-0.5)", "int 0", ""},
    {"INT('12abc')", "int 12", ""},
    {"INT('0x1F')", "int 31", ""},
    {"INT('010')", "int 8", ""},
    {"INT('-5')", "int -5", ""},
    {"INT('  +7')", "int 7", ""},
    {"INT('abc')", "int 0", ""},
    {"INT('4294967295')", "int -1", ""},
    {"INT('99999999999')", "int -1", ""},
    {"INT(&p)", "int 0", "W154 - INT() on bad argument returned 0"},
    {"REAL(2)", "real 2", ""},
    {"REAL('1.5e3')", "real 1500", ""},
    {"REAL('x')", "real 0", ""},
    {"REAL(' -2.5x')", "real -2.5", ""},
    {"REAL(&p)", "real 0", "W154 - REAL() on bad argument returned 0."},
    {"SQRT(16)", "real 4", ""},
    {"SQRT(2.25)", "real 1.5", ""},
    {"SQRT(-1)", "real 0", "W154 - SQRT() on negative argument returned 0"},
    {"SQRT(-0.5)", "real 0", "W154 - SQRT() on negative argument returned 0"},
    {"SQRT('4')", "int 0", "W154 - SQRT() on negative argument returned 0"},
    {"VALTYPE(&v)", "int 4", ""},
    {"VALTYPE(1.0)", "int 2", ""},
    {"VALTYPE('')", "int 3", ""},
    {"IIF(0, 'a', 2)", "int 2", ""},
    {"IIF('', 1, 2)", "int 2", ""},
    {"IIF(1.5, 'yes', 2)", "str 'yes'", ""},
    {"IIF(&v, 1, 2)", "int 2", "W150 - Invalid logical value - FALSE returned"},
    {"RND(5, 5)", "int 5", ""},
    {"RND('a', 1)", "none", "E255 - RND() arg 1 must be integer"},
    {"RND(1, 'b')", "none", "E255 - RND() arg 2 must be integer"},
    {"RND('a', 'b')", "none", "E255 - RND() arg 2 must be integer"},
    {"STRLEN(1)", "none", "E255 - STRLEN() arg must be string"},
    {"STRSPLIT(1, '=', &a, &b)", "none", "E255 - STRSPLIT() arg 1 must be string"},
    {"STRSPLIT('a', 1, &a, &b)", "none", "E255 - STRSPLIT() arg 2 must be string"},
    {"STRSPLIT('a', '=', 1, &b)", "none", "E255 - STRSPLIT() arg 3 must point to variable"},
    {"STRSPLIT('a', '=', &a, 1)", "none", "E255 - STRSPLIT() arg 4 must point to variable"},
    {"ENCODEHTML('<b>hi</b> & \"x\"')", "str '&lt;b&gt;hi&lt;/b&gt; &amp; &quot;x&quot;'", ""},
    {"ENCODEHTML(\"it's\")", "str 'it&#39;s'", ""},
    {"ENCODEHTML('caf\xc3\xa9 = 1+1; 100%')", "str 'caf\xc3\xa9 = 1+1; 100%'", ""},
    {"ENCODEHTML('&amp;')", "str '&amp;amp;'", ""},  // escapes what it is given, entities too
    {"ENCODEHTML('')", "str ''", ""},
    {"encodehtml('>')", "str '&gt;'", ""},
    // Cut at 1023 characters, never inside an entity: 1020 blanks and "&lt;" would be 1024.
    {"STRLEN(ENCODEHTML(STR('%1020s', '') + '<<<'))", "int 1020", ""},
    {"STRLEN(ENCODEHTML(STR('%1019s', '') + '<'))", "int 1023", ""},
    {"ENCODEHTML(1)", "none", "E255 - ENCODEHTML() arg must be string"},
    {"ENCODEHTML('a', 'b')", "none",
     "E279 - 'ENCODEHTML()' requires 1 parameter(s), not 2 (or param #2 is invalid)"},
};

// Each row gets its own run and its own capture, so variables or messages from one expression
// cannot affect the next.
TEST(Functions, Table) {
  for (const Case& c : kFunctions) {
    ScriptHarness run;
    MessageCapture capture;
    EXPECT_EQ(Describe(run.Eval(c.expression)), c.value) << c.expression;
    if (c.message[0]) {
      EXPECT_TRUE(capture.Has(c.message)) << c.expression << "\n" << capture.All();
      // One message exactly: a call with several bad arguments reports a single one. RND('a', 'b')
      // names only argument 2, so a second report for argument 1 would fail here.
      EXPECT_EQ(capture.Messages().size(), 1u) << c.expression << "\n" << capture.All();
    } else {
      EXPECT_TRUE(capture.Messages().empty()) << c.expression << "\n" << capture.All();
    }
  }
}

// Fields wider than a result holds: the text is what the C library's formatter gives with
// room for all of it, cut to 1023 characters.
std::string FormattedAndCut(const char* format, auto value) {
  // The widest field in these tests is 9000 characters, so the formatter's text fits whole and
  // only the substr below shortens it.
  std::vector<char> room(16384);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // Nothing checks the format against the value here, so callers must pair them: int for the i, d,
  // x, o and c conversions, double for f, g, e and a, and a C string for s.
  std::snprintf(room.data(), room.size(), format, value);
#pragma GCC diagnostic pop
  // The string ends at the first NUL, which matters for "%5000c" with the value 0: 4999 blanks
  // come before that NUL, so 1023 blanks remain after the cut, the same as for 65. A text shorter
  // than 1023 comes back unchanged.
  return std::string(room.data()).substr(0, 1023);
}

TEST(Functions, StrCutsWideFieldsTo1023Characters) {
  // "%1023d" and "%1024d" lie on either side of the limit. Literal text counts toward it too:
  // "ab%.5000x" keeps "ab" and 1021 digits.
  const char* intFormats[] = {"%1100i", "%-1100i", "%01100i", "%+1500.1200d", "%2000.3000d",
                              "%1024d", "%1023d", "ab%.5000x", "%#1200.1100o", "%#3000x",
                              "%5000c"};
  const char* realFormats[] = {"%.1100f", "%1500.1200f", "%#.2000g", "%-3000.2000e",
                               "%05000.1100a", "%.1500g", "%+09000.4000f", "%4097.10f"};
  // "%.5000s" sets only an upper bound, so the 200-character text comes out as it is, without
  // padding or cut.
  const char* stringFormats[] = {"%1100s", "%-1100s", "%.5000s", "x%5000.3s"};
  ScriptHarness run;
  MessageCapture capture;
  // The value is script source, not the finished argument, so strings must arrive with their
  // quotes. The format is placed between single quotes and therefore must not contain one.
  auto check = [&](const char* format, const std::string& value, const std::string& expected) {
    const Value v = run.Eval(std::string("STR('") + format + "', " + value + ")");
    EXPECT_EQ(v.iType, VT_STRING) << format << " " << value;
    EXPECT_EQ(std::string(v.cValue.data()), expected) << format << " " << value;
  };
  for (const char* f : intFormats)
    for (int value : {65, -42, 0}) check(f, std::to_string(value), FormattedAndCut(f, value));
  for (const char* f : realFormats)
    for (double value : {0.1, -1e300, 4.9e-324}) {
      char literal[64];
      // 17 significant digits are enough to identify any double, so REAL() can rebuild the number
      // that FormattedAndCut gets directly. This matters most for 4.9e-324, the smallest double
      // above zero.
      std::snprintf(literal, sizeof literal, "REAL('%.17g')", value);
      check(f, literal, FormattedAndCut(f, value));
    }
  // The product overflows to minus infinity, which has no literal here. The formatter pads
  // infinity with blanks even under the 0 flag, so "%05000.1100a" must begin with blanks and not
  // with zeros.
  for (const char* f : realFormats) check(f, "-1.0e308 * 10.0", FormattedAndCut(f, -HUGE_VAL));
  const std::string text(300, 'q');
  // The c_str() of the temporary stays valid during the call because a temporary lives until the
  // end of the full expression.
  for (const char* f : stringFormats)
    check(f, "'" + text.substr(0, 200) + "'", FormattedAndCut(f, text.substr(0, 200).c_str()));
  // Numbers no formatter takes as they are.
  check("%99999999999i", "1", std::string(1023, ' '));
  // Left alignment puts the number first: one digit and 1022 blanks fill the 1023 characters.
  check("%-99999999999999999999i", "1", "1" + std::string(1022, ' '));
  // The precision asks for leading zeros, and the 7 would come only after 99999999998 of them, far
  // past the cut.
  check("%.99999999999d", "7", std::string(1023, '0'));
  check("%.99999999999f", "0.5", "0.5" + std::string(1020, '0'));
  // The number takes 100001 characters (0, the point and 99999 decimals), which leaves the huge
  // width to begin with far more than 1023 blanks.
  check("%99999999999.99999f", "0.5", std::string(1023, ' '));
  // Width and precision are equal here, but "0." adds two characters to the decimals. The number
  // is thus wider than its field, gets no blanks and begins with 0.5.
  check("%99999999999.99999999999f", "0.5", "0.5" + std::string(1020, '0'));
  // One capture spans all the formats above: cutting a result to size is not reported.
  EXPECT_TRUE(capture.Messages().empty()) << capture.All();
}

TEST(Functions, StrsplitStoresThroughPointers) {
  ScriptHarness run;
  // The split is at the first separator only, so the second '=' stays in b. The leading 1 is the
  // function's own result, meaning that the separator was found.
  EXPECT_EQ(run.Run("{WRITE STRSPLIT('name=value=x', '=', &a, &b), a, '|', b}"), "1name|value=x");
  // Without a separator the result is 0, a gets the whole text and b is emptied. The run is
  // shared, so b still held "value=x" from the line above and would show it if it were left alone.
  EXPECT_EQ(run.Run("{WRITE STRSPLIT('abc', ';', &a, &b), a, '|', b}"), "0abc|");
  EXPECT_EQ(run.Run("{WRITE STRSPLIT('=v', '=', &a, &b), a, '|', b}"), "1|v");
  // An empty separator counts as found at the start: a is empty and b gets everything. STRPOS
  // differs here and returns -1 for an empty search text.
  EXPECT_EQ(run.Run("{WRITE STRSPLIT('abc', '', &a, &b), a, '|', b}"), "1|abc");
  // Both pointers lead to the same variable, so the right part, stored last, is what remains.
  EXPECT_EQ(run.Run("{n = 5}{STRSPLIT('l=r', '=', &n, &n)}{WRITE n}"), "r");
  EXPECT_EQ(run.Var("N").iValue, 0);  // the integer field is cleared by the string store
}

TEST(Functions, RandomNumbersFollowTheGenerator) {
  RandomGenerator generator;
  generator.Seed(0);
  EXPECT_EQ(generator.Next(), 38);  // (0 * 214013 + 2531011) >> 16 & 0x7FFF
  ScriptHarness run;
  // A reference to the run's own generator, so that seeding it decides what RND draws next.
  RandomGenerator& random = run.run().random;
  for (int seed = 0; seed < 200; ++seed) {
    random.Seed(uint32_t(seed));
    // The bounds are given high to low on purpose: RND must accept either order.
    const Value v = run.Eval("RND(10, 1)");
    EXPECT_GE(v.iValue, 1);
    EXPECT_LE(v.iValue, 10);
    generator.Seed(uint32_t(seed));
    const int r = generator.Next();
    // Seeds again because RND(10, 1) above has already drawn from this generator. With the same
    // seed on both sides, the one draw r predicts the result: draws run from 0 to 32767, and the
    // lower half, up to 16383, gives 0.
    random.Seed(uint32_t(seed));
    EXPECT_EQ(run.Eval("RND(0, 1)").iValue, r <= 16383 ? 0 : 1);
  }
}

TEST(FunctionTable, OrderNamesAndLookup) {
  OperatorEntry e{};
  // The result is the entry's position counted from 1, and STRLEN is fifth. 0 is left to mean that
  // the name was not found.
  EXPECT_EQ(LookupFunction(FunctionTable, "strlen", &e), 5);
  EXPECT_EQ(LookupFunction(FunctionTable, "StrLen", &e), 5);
  EXPECT_STREQ(e.cName.data(), "STRLEN");
  EXPECT_EQ(e.iArgCount, 1);
  EXPECT_EQ(e.iKind, OK_FUNCTION);
  EXPECT_EQ(e.iPrecedence, 8);
  OperatorEntry untouched{};
  // A marker value: if a failed lookup wrote to the entry, the 99 would be gone at the check
  // below.
  untouched.iArgCount = 99;
  EXPECT_EQ(LookupFunction(FunctionTable, "STRLENX", &untouched), 0);
  // The entry after the last function has an empty name, so an empty search text must be refused
  // and not matched with it.
  EXPECT_EQ(LookupFunction(FunctionTable, "", &untouched), 0);
  EXPECT_EQ(LookupFunction(FunctionTable, std::string(64, 'A').c_str(), &untouched), 0);
  EXPECT_EQ(untouched.iArgCount, 99);
  // The table's order is part of what is tested: position i here must be entry i + 1. counts below
  // runs parallel to this list, so a new function goes into both at the same place.
  const char* names[] = {"STR", "IIF", "STRSPLIT", "GETFORMFIELD", "STRLEN", "SUBSTR", "STRUPR",
                         "LTRIM", "RTRIM", "STRPOS", "STRCPY", "RND", "INT", "GETFILENAMES",
                         "FINDFIRST", "FINDNEXT", "GETFILEINFO", "DECODEDATE", "DECODETIME",
                         "FINDCLOSE", "READINIORREG", "WRITEINIORREG", "DECODEFORMFIELDDATA",
                         "ENCODEFORMFIELDDATA", "CREATEANCHORS", "GRAPHCNT", "SQRT", "VALTYPE",
                         "ADDR2S", "S2ADDR", "REAL", "CREATECOOKIE", "GETCOOKIE", "FILESIZE",
                         "ENCODEHTML"};
  const int counts[] = {2, 3, 4, 2, 1, 3, 1, 1, 1, 3, 3, 2, 1, 4, 2, 2, 6,
                        2, 2, 1, 5, 4, 1, 1, 1, 2, 1, 1, 2, 2, 1, 5, 2, 1, 1};
  // A function added to the table without a name and a count here stops the build, before the loop
  // could read past either array.
  static_assert(std::size(names) == FUNCTION_COUNT && std::size(counts) == FUNCTION_COUNT);
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    EXPECT_EQ(LookupFunction(FunctionTable, names[i], &e), i + 1) << names[i];
    EXPECT_EQ(e.iArgCount, counts[i]) << names[i];
  }
  // Entry 0 is a placeholder, which keeps 0 free as the answer for an unknown name.
  EXPECT_EQ(FunctionTable[0].iKind, OK_EMPTY);
  EXPECT_EQ(FunctionTable[FUNCTION_COUNT + 1].cName[0], '\0');
}

TEST(Values, StackAndTruth) {
  ReportContext where{};
  MessageCapture capture;
  DataStack stack;
  // Fills the stack to its bound with 0 to 15. ASSERT ends the test early, since the overflow
  // checks below mean nothing on a stack that is not full.
  for (int i = 0; i < DATA_STACK_SIZE; ++i) ASSERT_EQ(PushValue(VT_INT, i, 0.0, nullptr, &stack, where), 1);
  EXPECT_EQ(PushValue(VT_INT, 99, 0.0, nullptr, &stack, where), 0);
  EXPECT_TRUE(capture.Has("E277 - Data stack overflow"));
  // The refused push of 99 must leave both the depth and the top value as they were.
  EXPECT_EQ(stack.iDepth, 16);
  EXPECT_EQ(stack.Top().iValue, 15);
  EXPECT_EQ(PopValues(&stack, 0, VT_REAL, where), 1);  // retypes the top only
  EXPECT_EQ(stack.Top().iType, VT_REAL);
  DataStack one;
  PushValue(VT_INT, 1, 0.0, nullptr, &one, where);
  // Taking the only value away would leave no top to receive the type, so the call is refused just
  // as on an empty stack.
  EXPECT_EQ(PopValues(&one, 1, VT_INT, where), 0);
  DataStack empty;
  EXPECT_EQ(PopValues(&empty, 0, VT_INT, where), 0);
  EXPECT_TRUE(capture.Has("E280 - Data stack underflow"));

  const std::string longest(1023, 'x');
  // 1023 characters is the longest text a value keeps, and it must come back uncut. The push also
  // shows that the stack still works after the refused pop.
  PushValue(VT_STRING, 0, 0.0, longest.c_str(), &empty, where);
  EXPECT_EQ(std::string(empty.Top().cValue.data()), longest);

  ScriptHarness run;
  // False values are zero of either sign and the empty string.
  for (const char* e : {"!-0.0", "!0.0", "!''"}) EXPECT_EQ(run.Eval(e).iValue, 1) << e;
  // 0.5 is true, so reals are not cut to integers first, and '0' is true because a string is
  // judged by being empty, not by its number.
  for (const char* e : {"!0.5", "!-1", "!'0'"}) EXPECT_EQ(run.Eval(e).iValue, 0) << e;
  Value integer{};
  SetIntValue(&integer, 1);
  // An integer is not accepted where a real is asked for; nothing is converted. The caller passes
  // only the message text, and the check adds the "E255 - " in front.
  EXPECT_EQ(CheckValueType(integer, VT_REAL, "X() arg must be real", where), 0);
  EXPECT_TRUE(capture.Has("E255 - X() arg must be real"));
}

TEST(Variables, SystemVariablesRefreshOnLookup) {
  ScriptHarness run;
  EXPECT_EQ(run.vblock().iLast, 16);  // a filter call: slots 0 to 16
  // Slot 0 is taken by NULL, so LookupVariable can return 0 for a name that does not exist.
  EXPECT_STREQ(run.vblock().entries[0]->cName.data(), "NULL");
  EXPECT_STREQ(run.vblock().entries[1]->cOrigin.data(), "<SYS>");
  EXPECT_STREQ(run.vblock().entries[10]->cName.data(), "_MEMORYLOAD");
  EXPECT_EQ(run.Eval("_Year").iValue, UtcTimeNow().wYear);
  Value x{};
  SetStringValue(&x, "x");
  // The name already exists, so this replaces the value of the system variable with a string.
  ASSERT_EQ(AddVBlockEntry(nullptr, "_Hour", x, &run.vblock(), run.where()), 1);
  const Value hour = run.Eval("_Hour");
  EXPECT_EQ(hour.iType, VT_STRING);
  EXPECT_STREQ(hour.cValue.data(), "x");
  // The lookup refreshes only the integer field: the type and text stay as assigned, while iValue
  // holds the current hour.
  EXPECT_EQ(hour.iValue, UtcTimeNow().wHour);
  MessageCapture capture;
  // NULL sits in slot 0, which a lookup cannot tell from a missing name, so the assignment creates
  // a new entry and the predefined one keeps its type VT_NONE.
  run.Run("{NULL = 3}");
  EXPECT_EQ(run.Eval("NULL").iValue, 3);  // a second, ordinary entry
  EXPECT_EQ(run.vblock().entries[0]->vValue.iType, VT_NONE);
}

TEST(Variables, PieceAtTheNulAddsNothing) {
  ReportContext where{};
  auto mblock = std::make_unique<MBlock>();
  const char buffer[] = "-ab";  // an empty piece ends one character before it starts
  const char* text = buffer + 1;
  // The second pointer names the last character of the piece, not the one after it. This piece
  // starts at the NUL: the call succeeds, but no piece is stored.
  EXPECT_EQ(AddMBlockEntry(text + 2, text + 1, mblock.get(), where), 1);
  EXPECT_EQ(mblock->iCount, 0);
  // Also empty, but it starts at a real character, so it takes a slot. Pieces are numbered from 1,
  // and the recorded size is 1 even though it holds no characters.
  EXPECT_EQ(AddMBlockEntry(text, text - 1, mblock.get(), where), 1);  // empty piece
  EXPECT_EQ(mblock->iCount, 1);
  EXPECT_EQ(mblock->sizes[1], 1u);
  // Pretends that the block is full, to reach the refusal without storing that many pieces.
  mblock->iCount = MBLOCK_PIECES;
  MessageCapture capture;
  EXPECT_EQ(AddMBlockEntry(text, text + 1, mblock.get(), where), 0);
  EXPECT_TRUE(capture.Has("E256 - Out of Memory block space in AddMBlockEntry"));
  // Puts back the true count before the release, since only piece 1 was ever stored.
  mblock->iCount = 1;
  ReleaseMBlock(mblock.get());
}

TEST(Variables, ExtensionCallAddsGetAndPost) {
  auto resources = std::make_unique<RunResources>();
  ReportContext where{};
  VBlock vblock;
  // An empty POST text still creates its variable; only a null pointer leaves GET and POST out, as
  // in the harness. The last slot is thus 16 + 2 = 18.
  LoadPredefinedVariables(&vblock, "a=1", "", IniSnapshot{}, where);
  EXPECT_EQ(vblock.iLast, 18);
  EXPECT_STREQ(vblock.entries[17]->cName.data(), "GET");
  EXPECT_STREQ(vblock.entries[17]->vValue.cValue.data(), "a=1");
  EXPECT_STREQ(vblock.entries[18]->cName.data(), "POST");
  ReleaseVBlock(&vblock);
}

TEST(Variables, ConfigurationAndRegistryVariables) {
  ScratchDir dir;
  // The first letter of a name sets its type: i integer, f real, c text. Integers take C prefixes,
  // so 0x10 is 16 and 010 is 8. A text that is no number gives 0, while an empty value creates no
  // variable.
  WriteFile(dir / "page.ini",
            "[Variables]\r\niN=0x10\r\nfX=abc\r\niY=\r\nfPrice=1.5\r\niCount=010\r\n"
            "iNeg=-1\r\ncTitle=Hello\r\n");
  // Strings and dwords become variables (0x2a is 42) and binary data is skipped. In a multi-string
  // each part ends in a line feed, so the bytes a, NUL, b, NUL, NUL give "a\nb\n". The name of 64
  // letters ends the reading, so After is not loaded.
  WriteFile(dir / "registry.reg",
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Test\\Variables]\r\n"
            "\"Text\"=\"plain\"\r\n\"Number\"=dword:0000002a\r\n\"Blob\"=hex:01,02\r\n"
            "\"Lines\"=hex(7):61,00,62,00,00\r\n\"cTitle\"=\"from registry\"\r\n"
            "\"" + std::string(64, 'L') + "\"=\"ends the list\"\r\n\"After\"=\"never\"\r\n");
  // Has to be set before the key is opened, because it names the file that stands in for the
  // registry.
  setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
  ASSERT_TRUE(RegistryOpenKey(HKEY_LOCAL_MACHINE, "Software\\Test\\Variables", false,
                              &g_Settings.hVariablesKey));
  auto resources = std::make_unique<RunResources>();
  ReportContext where{};
  VBlock vblock;
  LoadPredefinedVariables(&vblock, nullptr, nullptr, IniSnapshot::Load((dir / "page.ini").c_str()),
                          where);
  // Gives value and origin in one string, so that each check below also shows which source created
  // the variable.
  auto get = [&](const char* name) {
    const int slot = LookupVariable(name, &vblock, 0, where);
    return slot ? Describe(vblock.entries[slot]->vValue) + " " + vblock.entries[slot]->cOrigin.data()
                : std::string("missing");
  };
  EXPECT_EQ(get("TEXT"), "str 'plain' <REG>");
  EXPECT_EQ(get("Number"), "int 42 <REG>");
  EXPECT_EQ(get("Blob"), "missing");
  EXPECT_EQ(get("Lines"), "str 'a\nb\n' <REG>");
  EXPECT_EQ(get("After"), "missing");
  EXPECT_EQ(get("IN"), "int 16 <INI>");
  EXPECT_EQ(get("FX"), "real 0 <INI>");
  EXPECT_EQ(get("IY"), "missing");
  EXPECT_EQ(get("FPRICE"), "real 1.5 <INI>");
  EXPECT_EQ(get("ICOUNT"), "int 8 <INI>");
  EXPECT_EQ(get("INEG"), "int -1 <INI>");
  // The registry is read before the .ini file, so the later "Hello" wins, while the origin still
  // names the source that created the entry.
  EXPECT_EQ(get("CTITLE"), "str 'Hello' <REG>");  // replaced, keeping its first origin
  ReleaseVBlock(&vblock);
  RegistryCloseKey(g_Settings.hVariablesKey);
  // The settings are shared by the whole process: with the key still set, later runs would load
  // its variables and no longer end at slot 16.
  g_Settings.hVariablesKey = nullptr;
  unsetenv("QUIVEX_REGISTRY");
}

}  // namespace

namespace {

// An argument without a value never reaches a handler through the evaluator; called
// directly, STR falls back to the empty string.
TEST(Functions, StrOfAValueWithoutTypeIsEmpty) {
  ScriptHarness run;
  const ReportContext& where = run.where();
  MessageCapture capture;
  DataStack stack;
  // Arguments go on the stack in the order they are written: the format first, the value on top of
  // it.
  PushValue(VT_STRING, 0, 0.0, "%i", &stack, where);
  PushValue(VT_NONE, 0, 0.0, nullptr, &stack, where);
  EXPECT_EQ(FnSTR(&stack, 2, run.run()), 1);
  // The function replaces its two arguments with one result, so the depth falls from 2 to 1 even
  // when the value cannot be formatted.
  EXPECT_EQ(stack.iDepth, 1);
  EXPECT_EQ(Describe(stack.Top()), "str ''");
  EXPECT_TRUE(capture.Has("W155 - STR() on invalid argument returned empty string"));
}

}  // namespace
