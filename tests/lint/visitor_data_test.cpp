// L206 as the walk follows visitor data: into subroutine bodies that a CALL reaches after
// they were walked (the body is walked again, and neither its L206 nor its other findings
// are given twice), through a parameter that first holds tag text and then unescaped data,
// across bodies that overlap, and within the bound that the bodies read again share with
// the first walks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lint/lint.h"
#include "support/test_support.h"

namespace {

constexpr const char* kEscapeAdvice =
    " reaches WRITE unescaped: wrap it in ENCODEHTML() so that it cannot add markup or script "
    "to the page";

// "line:column: text" of each L206 finding, the text without its advice.
std::vector<std::string> VisitorFindings(const LintedPage& page) {
  std::vector<std::string> found;
  for (const LintFinding& f : page.findings) {
    if (f.id != "L206") continue;
    std::string text = f.text;
    const size_t advice = text.find(kEscapeAdvice);
    if (advice != std::string::npos) text.erase(advice);
    found.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + ": " + text);
  }
  return found;
}

class VisitorData : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUIVEX_REGISTRY", (dir_ / "none.reg").c_str(), 1);
    LoadLintSettings();
  }
  ScratchDir dir_;
};

TEST_F(VisitorData, IsFollowedIntoBodiesWhateverTheOrderOfTheCalls) {
  const struct {
    const char* what;
    const char* page;
    std::vector<std::string> expected;
  } cases[] = {
      {"a CALL back to a definition walked before: its body is walked again, and what it "
       "found the first time is not given twice",
       "<!Quivex execute>{CALL b(GET)}{EXIT}\n"
       "{SUBROUTINE a(x)}{WRITE x}{WRITE GET}{WRITE u}{ENDIF}{RETURN}\n"
       "{SUBROUTINE b(y)}{CALL a(y)}{RETURN}\n",
       {"2:25: Visitor data from GET (in 'x')", "2:34: Visitor data from GET"}},
      {"a body that calls itself with what its last walk gave a parameter: three walks",
       "<!Quivex execute>{CALL s('', '')}{EXIT}\n"
       "{SUBROUTINE s(a, b)}{WRITE b}{CALL s(POST, a)}{RETURN}\n",
       {"2:28: Visitor data from POST (in 'b')"}},
      {"a parameter that holds tag text first (escaped as it stands), unescaped data later",
       "<!Quivex execute>{CALL w('%HTTP_REFERER%')}{CALL late()}{EXIT}\n"
       "{SUBROUTINE w(t)}{WRITE t}{RETURN}\n"
       "{SUBROUTINE late()}{CALL w(GET)}{RETURN}\n",
       {"2:25: Visitor data from GET (in 't')"}},
      {"a WRITE that two overlapping bodies read: one finding, from the first run that reaches "
       "it",
       "<!Quivex execute>{CALL a(GET)}{CALL b(POST)}{EXIT}\n"
       "{SUBROUTINE a(x)}{IF x = 1}{SUBROUTINE b(x)}{ENDIF}{WRITE x}{RETURN}\n",
       {"2:59: Visitor data from GET (in 'x')"}},
      {"a long concatenation is one value: a source written in it before a variable holding "
       "some",
       "<!Quivex execute>{e = GET}{WRITE 'x' + e + e + e + GET}",
       {"1:52: Visitor data from GET"}},
      {"a variable set through a pointer holds the data at once, for the rest of the statement",
       "<!Quivex execute>{WRITE STRSPLIT(GET, '&', &p, &q) + p}",
       {"1:54: Visitor data from GET (in 'p')"}},
      {"escaped, counted or reassigned: nothing to report",
       "<!Quivex execute>{a = GET}{a = ENCODEHTML(a)}{b = GETCOOKIE('id=', '')}{b = 'plain'}"
       "{WRITE a, b, STRLEN(GET), ENCODEFORMFIELDDATA(POST), '%HTTP_REFERER%'}",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LintedPage page = LintPageText(c.page, "visitor.htm", nullptr);
    EXPECT_EQ(VisitorFindings(page), c.expected);
    // Walking a body again gives none of its other findings a second time.
    for (size_t k = 1; k < page.findings.size(); ++k) {
      const LintFinding& a = page.findings[k - 1];
      const LintFinding& b = page.findings[k];
      EXPECT_FALSE(a.line == b.line && a.column == b.column && a.id == b.id && a.text == b.text)
          << b.line << ":" << b.column << " " << b.text;
    }
  }
}

// Forty definitions, each CALLed with GET only by the last one, after their bodies were
// walked: each body is walked again. Bodies that hold the next definition in an IF run on
// over the next ones, about 8 KB each; walked again, they pass the bound of eight times the
// page that they share with the first walks, and checking says where it stopped.
TEST_F(VisitorData, BodiesWalkedAgainStayWithinTheBoundOfTheBodies) {
  constexpr int kCount = 40;
  const std::string filler(1500, 'a');
  const struct {
    const char* unit;  // %i: the definition's number
    bool stops;
  } cases[] = {
      {"{IF 1}{SUBROUTINE s%i(x)}{ENDIF}{WRITE x}", true},
      {"{SUBROUTINE s%i(x)}{WRITE x}{RETURN}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    std::string text = "<!Quivex execute>{CALL last()}{EXIT}\n";
    char unit[128];
    for (int i = 0; i < kCount; ++i) {
      std::snprintf(unit, sizeof unit, c.unit, i);
      text += unit + filler + "\n";
    }
    text += "{SUBROUTINE last()}";
    for (int i = 0; i < kCount; ++i) text += "{CALL s" + std::to_string(i) + "(GET)}";
    text += "{RETURN}\n";
    const LintedPage page = LintPageText(text, "follow.htm", nullptr);
    const LintFinding* stop = nullptr;
    for (const LintFinding& f : page.findings)
      if (f.id == "L305") stop = &f;
    const size_t written = VisitorFindings(page).size();
    ASSERT_EQ(stop != nullptr, c.stops);
    if (!stop) {
      EXPECT_EQ(written, size_t(kCount));  // every WRITE x, once
      continue;
    }
    // The bodies wait in the order of the CALLs: s0 first.
    int waiting = -1;
    ASSERT_EQ(std::sscanf(stop->text.c_str(),
                          "Visitor data that CALLs gave this subroutine after its body was "
                          "checked is not followed into it, nor into the %i other bodies",
                          &waiting),
              1)
        << stop->text;
    const int stoppedAt = stop->line - 2;  // s0 is on line 2
    EXPECT_EQ(waiting, kCount - 1 - stoppedAt);
    EXPECT_GT(stoppedAt, 0);
    EXPECT_LT(stoppedAt, kCount - 1);
    // What the bodies followed again reach is found; the WRITEs that only the others reach
    // are not.
    EXPECT_GT(written, size_t(stoppedAt));
    EXPECT_LT(written, size_t(kCount));
  }
}

}  // namespace
