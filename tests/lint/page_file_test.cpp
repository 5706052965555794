// The checker's own limits, through its library entry points: a file that is not a
// regular file is refused as what was opened, with one finding without a position; a page
// shows its first findings in the order of its text however the checks report them, and
// counts the rest.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
