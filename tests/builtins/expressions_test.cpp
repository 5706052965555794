// The library's functions as scripts call them: expressions run through the evaluator.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "call_handler.h"
#include "default_settings.h"
#include "script/evaluator.h"
#include "script_variables.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace {

// Every test starts with its own scratch directory holding a registry file, an INI file, a small
// list directory and the page's side file. Expressions in one test share vars_, so what one call
// stores through &name can be checked with Get or Text, or used by a later expression.
class LibraryExpressions : public ::testing::Test {
 protected:
  void SetUp() override {
    // No registry is loaded here, so the settings must be filled by hand. The page-less formats
    // and the five-digit counter width expected below come from this call.
    UseDefaultDateAndCounterSettings();
    WriteFile(dir_ / "registry.reg",
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Example]\r\n\"Count\"=dword:00000007\r\n");
    setenv("QUIVEX_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    WriteFile(dir_ / "site.ini", "[Counters]\nVisits=12\n");
    std::filesystem::create_directory(dir_ / "list");
    WriteFile(dir_ / "list/a.txt", "12345");
    WriteFile(dir_ / "list/b.txt", "");
    // The name matches page_ apart from the extension, which is how the library finds it. It
    // overrides the date format but sets no time format, so DECODEDATE(x, '') gives 07/12/1996
    // while DECODETIME(x, '') falls back to the setting.
    WriteFile(dir_ / "page.ini", "[Log]\ncDateFormat=%d/%m/%Y\n");
    // 7 December 1996 13:01:46, packed.
    vars_.Pointer("x", IntArg(((16 << 9) | (12 << 5) | 7) | (((13 << 11) | (1 << 5) | 23) << 16)));
  }
  // Evaluates text, with $ replaced by the scratch directory.
  Value Eval(std::string text) {
    // The search restarts at the beginning after each replacement, so the scratch path must not
    // contain a $ itself.
    for (size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, dir_.path());
    Value result{};
    EvaluateExpression(text.c_str(), text.c_str() + text.size(), vars_.run(), &result,
                       vars_.vblock(), EVAL_PLAIN);
    return result;
  }
  std::string Text(const std::string& expression) {
    Value v = Eval(expression);
    EXPECT_EQ(v.iType, VT_STRING) << expression;
    return v.cValue.data();
  }
  int32_t Int(const std::string& expression) {
    Value v = Eval(expression);
    EXPECT_EQ(v.iType, VT_INT) << expression;
    return v.iValue;
  }

  ScratchDir dir_;
  // Members are built in declaration order: page_ needs dir_, and vars_ takes a pointer into
  // page_. Moving any of the three would hand over an unbuilt object.
  std::string page_ = dir_ / "page.htm";
  ScriptVariables vars_{page_.c_str()};
};

// Form fields are picked by a prefix of the whole field, so 'b=' skips 'bb=2', or by a number
// counted from 1. GETCOOKIE cuts at the semicolon and keeps the blank after it, hence " y=2".
TEST_F(LibraryExpressions, WebFunctions) {
  const std::pair<const char*, const char*> cases[] = {
      {"GETFORMFIELD('b=', 'a=1&bb=2&c=3')", "b=2"},
      {"getformfield(2, 'a=1&bb=2&c=3')", "bb=2"},
      {"GETFORMFIELD('', 'a=1&b=2')", "a=1"},
      {"GetCookie(2, 'x=1; y=2')", " y=2"},
      {"DECODEFORMFIELDDATA(ENCODEFORMFIELDDATA('a b&c=d/e%'))", "a b&c=d/e%"},
      {"ENCODEFORMFIELDDATA(DECODEFORMFIELDDATA('%41+b'))", "A+b"},
      {"CREATEANCHORS('see HTTP://server/a?b=1, or news:group.name')",
       "see <a href=\"HTTP://server/a?b=1\">server/a?b=1</a>, or "
       "<a href=\"news:group.name\">group.name</a>"},
      {"ADDR2S(S2ADDR('10.1.2.3', -1), '255.255.0.0')", "10.1.0.0"},
      {"ADDR2S(S2ADDR('10.1.2.3', '255.0.0.0'), -1)", "10.0.0.0"},
      {"CREATECOOKIE('ab', '', 'intranet', '', 0)", "ab=; domain=intranet"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Text(expression), expected) << expression;
  EXPECT_EQ(Int("S2ADDR('1.2.3.4', 255)"), 1);
  EXPECT_EQ(Int("S2ADDR('bad', -1)"), -1);
  MessageCapture messages;
  // A real number as the mask gives a warning but no failure: the address comes back unmasked.
  EXPECT_EQ(Text("ADDR2S(-1, 1.5)"), "255.255.255.255");
  EXPECT_TRUE(messages.HasId("W158")) << messages.All();
}

// The packed x holds the years since 1980 (16) and the seconds in twos (23 for 46). For %j, the
// leap year 1996 has 335 days before December, and 335 + 7 = 342.
TEST_F(LibraryExpressions, DatesAndCounters) {
  const std::pair<const char*, const char*> cases[] = {
      {"DECODEDATE(x, '%j')", "342"},
      {"DECODEDATE(x, '%a %b')", "Sat Dec"},
      {"DECODEDATE(x, '%x')", "12/7/96"},
      {"DECODEDATE(x, '%X')", "13:01:46"},
      {"DECODEDATE(x, '%c')", "12/7/96 13:01:46"},
      {"DECODEDATE(x, '')", "07/12/1996"},  // the page's format
      {"DECODETIME(x, '')", "13:01:46"},    // the setting's
      {"GRAPHCNT(7, 1)", "<img src=\"/0.gif\" alt=\"0\"><img src=\"/7.gif\" alt=\"7\">"},
  };
  for (const auto& [expression, expected] : cases) EXPECT_EQ(Text(expression), expected) << expression;
  // A width of 0 takes DigitCnt, so 42 is padded to 00042. The image tags for all digits have the
  // same length, which makes five times one tag the exact size.
  EXPECT_EQ(std::string(Text("GRAPHCNT(42, 0)")).size(), 5 * std::strlen("<img src=\"/0.gif\" alt=\"0\">"));
}

TEST_F(LibraryExpressions, FilesThroughPointers) {
  EXPECT_EQ(Int("FILESIZE('$/list/a.txt')"), 5);
  EXPECT_EQ(Int("FILESIZE('$/list')"), -1);
  EXPECT_EQ(Int("GETFILEINFO('$/list', 'a.txt', &b, &a, &s, &d)"), 1);
  EXPECT_EQ(vars_.Get("s").iValue, 5);
  int32_t h = Int("FINDFIRST('$/list/*.txt', &n)");
  ASSERT_NE(h, 0);
  std::string first = vars_.Text("n");
  // The handle goes into a script variable so that the following expressions can name it as h.
  vars_.Pointer("h", IntArg(h));
  EXPECT_EQ(Int("FINDNEXT(h, &n)"), 1);
  EXPECT_NE(vars_.Text("n"), first);
  // The file system decides the order of the matches, so both orders are accepted.
  EXPECT_EQ(first + vars_.Text("n") == "a.txtb.txt" || first + vars_.Text("n") == "b.txta.txt", true);
  EXPECT_EQ(Int("FINDNEXT(h, &n)"), 0);
  EXPECT_EQ(Int("FINDCLOSE(h)"), 1);
  EXPECT_EQ(Int("FINDCLOSE(0)"), 0);
  EXPECT_EQ(Int("GETFILENAMES(&p, &i, &l, &e)"), 1);
  EXPECT_EQ(vars_.Text("i"), dir_ / "page.ini");
  MessageCapture messages;
  // The call has five arguments where the one above has six. It is refused as a whole, and the
  // expression has no value.
  EXPECT_EQ(Eval("GETFILEINFO('$', 'a.txt', &b, &a, &s)").iType, VT_NONE);
  EXPECT_TRUE(messages.HasId("E279")) << messages.All();
}

TEST_F(LibraryExpressions, IniAndRegistryThroughPointers) {
  // For an INI file the result is the length of the stored text, 2 for "12" and 4 for "none". For
  // the registry it is 1 when the value was found and 0 when the default was stored.
  EXPECT_EQ(Int("READINIORREG('$/site.ini', 'Counters', 'Visits', '0', &v)"), 2);
  EXPECT_EQ(vars_.Text("v"), "12");
  EXPECT_EQ(Int("READINIORREG('$/missing.ini', 'Counters', 'Visits', 'none', &v)"), 4);
  EXPECT_EQ(Int("READINIORREG(2, 'SOFTWARE\\Example', 'Count', 0, &v)"), 1);
  EXPECT_EQ(vars_.Get("v").iType, VT_INT);
  EXPECT_EQ(vars_.Get("v").iValue, 7);
  EXPECT_EQ(Int("READINIORREG(-2, 'SOFTWARE\\Nope', 'Count', 2.5, &v)"), 0);
  EXPECT_EQ(vars_.Get("v").iType, VT_REAL);
  EXPECT_EQ(Int("WRITEINIORREG('$/site.ini', 'Counters', 'Visits', 13)"), 1);
  EXPECT_NE(ReadFile(dir_ / "site.ini").find("Visits=13"), std::string::npos);
  MessageCapture messages;
  EXPECT_EQ(Eval("WRITEINIORREG(2, 'SOFTWARE\\Nope', 'Count', 1)").iType, VT_NONE);
  EXPECT_TRUE(messages.Has("E286 - WRITEINIORREG() failed on 'SOFTWARE\\Nope' key")) << messages.All();
}

}  // namespace
