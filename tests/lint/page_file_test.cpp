// The checker's own limits, through its library entry points: a file that is not a
// regular file is refused as what was opened, with one finding without a position; a page
// shows its first findings in the order of its text however the checks report them, and
// counts the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "lint/lint.h"
#include "support/test_support.h"

namespace {

TEST(LintPageFile, RefusesWhatIsNotARegularFile) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "folder.htm").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.htm").c_str(), 0644), 0);
  const std::string devices = "Not a regular file (a named pipe, a device or a socket): only "
                              "regular files are checked";
  const struct {
    std::string path;
    const char* id;
    std::string text;
  } cases[] = {
      {dir / "folder.htm", "L002", "Not a regular file (a directory): only regular files are checked"},
      {dir / "pipe.htm", "L002", devices},
      {"/dev/zero", "L002", devices},
      {dir / "missing.htm", "L001", "Cannot read the page: no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const LintedPage page = LintPageFile(c.path);
    EXPECT_FALSE(page.readable);
    EXPECT_TRUE(page.hasErrors);
    ASSERT_EQ(page.findings.size(), 1u);
    const LintFinding& f = page.findings[0];
    EXPECT_EQ(f.line, 0);
    EXPECT_EQ(f.column, 0);
    EXPECT_EQ(f.severity, LintSeverity::Error);
    EXPECT_EQ(f.id, c.id);
    EXPECT_EQ(f.text, c.text);
  }
}

TEST(LintPageText, ShowsTheFirstFindingsInTextOrderAndCountsTheRest) {
  ScratchDir dir;
  setenv("QUIVEX_REGISTRY", (dir / "none.reg").c_str(), 1);  // the defaults, read only
  LoadLintSettings();
  // Each body's stray ELSE is reported while the body is walked, the definition's "never
  // called" only once every CALL is known, at the end; in the text it comes first.
  const int definitions = 600;
  std::string text = "<!Quivex execute>\n";
  for (int i = 0; i < definitions; ++i)
    text += "{SUBROUTINE s" + std::to_string(i) + "()}{ELSE}{RETURN}\n";
  const LintedPage page = LintPageText(text, "many.htm", nullptr);
  ASSERT_EQ(page.findings.size(), LINT_FINDINGS_SHOWN + 1);
  EXPECT_EQ(page.omitted, size_t(2 * definitions) - LINT_FINDINGS_SHOWN);
  EXPECT_TRUE(page.hasErrors);
  for (size_t k = 0; k < LINT_FINDINGS_SHOWN; ++k) {
    const LintFinding& f = page.findings[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(f.line, int(k / 2) + 2);
    EXPECT_EQ(f.id, k % 2 == 0 ? "L302" : "251");
    if (k % 2 == 0) {
      EXPECT_EQ(f.text, "Subroutine 's" + std::to_string(k / 2) + "' is never called");
    }
  }
  const LintFinding& note = page.findings.back();
  EXPECT_EQ(note.line, 0);
  EXPECT_EQ(note.id, "L004");
  EXPECT_EQ(note.text, "200 more findings not shown: a page shows its first 1000");
}

// Subroutine bodies run on to their RETURN; a body that holds the next definition in an IF
// runs on over all of them, up to 8 KB each. Checking stops where the bodies read hold more
// than eight times the page, and says so; bodies that end where they should never stop it.
TEST(LintPageText, StopsCheckingOverlappingBodiesAndSaysWhere) {
  ScratchDir dir;
  setenv("QUIVEX_REGISTRY", (dir / "none.reg").c_str(), 1);
  LoadLintSettings();
  const int count = 2000;
  const struct {
    const char* unit;  // %i: the definition's number
    bool stops;
  } cases[] = {
      {"{IF 1}{SUBROUTINE s%i()}{ENDIF}\n", true},
      {"{SUBROUTINE s%i()}{x = 1}{RETURN}\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unit);
    std::string text = "<!Quivex execute>{EXIT}\n";
    char unit[128];
    for (int i = 0; i < count; ++i) {
      std::snprintf(unit, sizeof unit, c.unit, i);
      text += unit;
    }
    const LintedPage page = LintPageText(text, "bodies.htm", nullptr);
    const LintFinding* stop = nullptr;
    for (const LintFinding& f : page.findings)
      if (f.id == "L305") stop = &f;
    ASSERT_EQ(stop != nullptr, c.stops);
    if (!stop) continue;
    // The bodies before it hold about 8 KB each: the page is 58 KB, so some 60 of them.
    int after = -1;
    ASSERT_EQ(std::sscanf(stop->text.c_str(), "This subroutine and the %i after it", &after), 1)
        << stop->text;
    EXPECT_GT(after, count - 100);
    EXPECT_LT(after, count - 40);
    EXPECT_EQ(stop->line, count - after + 1);
  }
}

}  // namespace
