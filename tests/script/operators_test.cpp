// The operators: mixing of integers and reals, wrap-around, division by zero, string
// comparison, the logical shortcuts, shifts, negation and every refusal.
#include <gtest/gtest.h>

#include "script_fixture.h"
#include "support/test_support.h"

namespace {

// Each row pairs script source with the Describe text of its result, where "none" stands for a
// refused operation. Negating a pointer is reported as well, but leaves the pointer in place.
struct Case {
  const char* expression;
  const char* value;
  const char* message;  // one message that must be reported, or "" for none at all
};

// One real operand makes the result real, even when a division by zero returns 0. Integer division
// drops the fraction toward zero, so -7 / 2 is -3. Integers wrap at 32 bits: 65536 * 65536 is 2 to
// the 32nd and leaves 0. Shift counts wrap at 32, so 1 << 33 equals 1 << 1, and a right shift
// fills with zeros, so -1 >> 28 keeps four bits, 15. A refused >= is reported as < and a refused
// <= as >, because each is worked out from its opposite.
const Case kCases[] = {
    {"7 / 2", "int 3", ""},
    {"-7 / 2", "int -3", ""},
    {"7 / 2.0", "real 3.5", ""},
    {"7.0 / 0", "real 0", "W156 - Division by 0, 0 returned"},
    {"5 / 0", "int 0", "W156 - Division by 0, 0 returned"},
    {"5 / -0.0", "real 0", "W156 - Division by 0, 0 returned"},
    {"-2147483647 - 1 == -2147483648", "int 1", ""},
    {"2147483647 + 1", "int -2147483648", ""},
    {"(2147483647 + 1) / -1", "int -2147483648", ""},
    {"-(2147483647 + 1)", "int -2147483648", ""},
    {"65536 * 65536", "int 0", ""},
    {"1 + 2.5", "real 3.5", ""},
    {"2 * 3", "int 6", ""},
    {"2 - 0.5", "real 1.5", ""},
    {"'ab' + 'cd'", "str 'abcd'", ""},
    {"'a' + 1", "none", "E282 - + failed on bad or incompatible arguments"},
    {"'a' - 'b'", "none", "E282 - - failed on bad or incompatible arguments"},
    {"'a' * 2", "none", "E282 - * failed on bad or incompatible arguments"},
    {"'a' / 2", "none", "E282 - / failed on bad or incompatible arguments"},
    {"'abc' == 'abc'", "int 1", ""},
    {"'abc' == 'ABC'", "int 0", ""},
    {"'abc' < 'abd'", "int 1", ""},
    {"'ab' < 'abc'", "int 1", ""},
    {"'b' > 'abc'", "int 1", ""},
    {"'\xc4' > 'z'", "int 1", ""},  // bytes compare unsigned
    {"1 == 1.0", "int 1", ""},
    {"2 < 2.5", "int 1", ""},
    {"3 >= 3", "int 1", ""},
    {"3 => 4", "int 0", ""},
    {"3 <= 3", "int 1", ""},
    {"3 =< 2", "int 0", ""},
    {"1 <> 2", "int 1", ""},
    {"1 >< 1", "int 0", ""},
    {"1 != 1.5", "int 1", ""},
    {"1 == 'a'", "none", "E282 - == failed on bad or incompatible arguments"},
    {"1 != 'a'", "none", "E282 - == failed on bad or incompatible arguments"},
    {"1 >= 'a'", "none", "E282 - < failed on bad or incompatible arguments"},
    {"1 < 'a'", "none", "E282 - < failed on bad or incompatible arguments"},
    {"1 > 'a'", "none", "E282 - > failed on bad or incompatible arguments"},
    {"1 <= 'a'", "none", "E282 - > failed on bad or incompatible arguments"},
    {"0 && 'x'", "int 0", ""},
    {"'x' && 0.0", "int 0", ""},
    {"'' || 0", "int 0", ""},
    {"2 || &P", "int 1", ""},  // the right operand is not tested
    {"0 || &P", "int 0", "W150 - Invalid logical value - FALSE returned"},
    {"!0", "int 1", ""},
    {"!5", "int 0", ""},
    {"!''", "int 1", ""},
    {"!'a'", "int 0", ""},
    {"!-0.0", "int 1", ""},
    {"!&X", "int 1", "W150 - Invalid logical value - FALSE returned"},
    {"6 & 3", "int 2", ""},
    {"6 | 3", "int 7", ""},
    {"1 << 33", "int 2", ""},
    {"-1 >> 28", "int 15", ""},
    {"1.5 & 1", "none", "E255 - AND left operand must be integer"},
    {"1 & 1.5", "none", "E255 - AND right operand must be integer"},
    {"'a' | 1", "none", "E255 - OR left operand must be integer"},
    {"1 | 'a'", "none", "E255 - OR right operand must be integer"},
    {"1.0 << 1", "none", "E255 - << left operand must be integer"},
    {"1 << 1.0", "none", "E255 - << right operand must be integer"},
    {"1.0 >> 1", "none", "E255 - >> left operand must be integer"},
    {"1 >> 1.0", "none", "E255 - >> right operand must be integer"},
    {"-(2.5)", "real -2.5", ""},
    {"-&X", "ptr X", "E282 - Negation defined on numeric argument only"},
    {"&X + 1", "none", "E282 - + failed on bad or incompatible arguments"},
    {"&X == &X", "none", "E282 - == failed on bad or incompatible arguments"},
    {"&X & 1", "none", "E255 - AND left operand must be integer"},
};

// Variables and messages start fresh for each row, so rows can be added or moved freely.
TEST(Operators, Table) {
  for (const Case& c : kCases) {
    ScriptHarness run;
    MessageCapture capture;
    EXPECT_EQ(Describe(run.Eval(c.expression)), c.value) << c.expression;
    if (c.message[0]) {
      EXPECT_TRUE(capture.Has(c.message)) << c.expression << "\n" << capture.All();
    } else {
      // A row without a message demands complete silence, so wrapping and shortcuts must not warn.
      EXPECT_TRUE(capture.Messages().empty()) << c.expression << "\n" << capture.All();
    }
  }
}

TEST(Operators, ConcatenationIsCutAtTheValueSize) {
  ScriptHarness run;
  // Six times 200 is 1200 characters. The first five parts make 1000 and fit, so only the last
  // addition passes the limit, and it keeps 23 of its 200 characters.
  run.Run("{s = '" + std::string(200, 'a') + "'}{t = s + s + s + s + s + s}");
  const Value v = run.Var("T");
  // Cutting is no failure: the result is still a string and is assigned as usual.
  EXPECT_EQ(v.iType, VT_STRING);
  EXPECT_EQ(std::string(v.cValue.data()), std::string(1023, 'a'));
}

// The operators are called directly on an empty stack here, without going through an expression.
TEST(Operators, MissingOperandsUnderflow) {
  ScriptHarness run;
  MessageCapture capture;
  DataStack stack;
  // The second argument is the number of operands, 2 for the addition and 1 for the negation. Both
  // calls return 0 for failure.
  EXPECT_EQ(OpADD(&stack, 2, run.run()), 0);
  EXPECT_EQ(OpNEG(&stack, 1, run.run()), 0);
  // Each refused call reports once, so an operator must stop at the first missing operand.
  EXPECT_EQ(capture.Messages().size(), 2u);
  EXPECT_TRUE(capture.Has("E280 - Data stack underflow"));
}

}  // namespace
