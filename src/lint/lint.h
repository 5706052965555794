#pragma once
// quivex lint: a page's mistakes found before a visitor meets them. The checker reads a
// page the way a visit would (the settings, the page's .ini, the control tag, the tags,
// then the command blocks through the interpreter's own structure and expression reader)
// but runs nothing, counts nothing and writes no file.
#include <string>
#include <string_view>
#include <vector>

enum class LintSeverity { Warning, Error };

struct LintFinding {
  size_t offset = 0;  // byte offset in the page file
  int line = 0;       // 1-based
  int column = 0;     // 1-based, in bytes
  LintSeverity severity = LintSeverity::Warning;
  std::string id;     // the system's message id ("251") or a checker's own ("L104")
  std::string text;
};

struct LintedPage {
  std::string path;   // as named on the command line, or found below a directory named there
  bool readable = true;
  std::vector<LintFinding> findings;  // in the order of the page's text
};

// Loads the settings as a visit would take them, for inspection only: the registry file in
// use ($QUIVEX_REGISTRY) is read, never created or changed, and nothing else is written.
// Messages of the module itself (a malformed registry line) go to standard error.
void LoadLintSettings();

// Whether the server's filter would expand a file of this path (ExpandableExtensions and
// the other tests of its URL map): the pages that a directory holds.
bool IsExpandablePage(const std::string& path);

// Lints the page file at path with its .ini beside it (the settings loaded before).
LintedPage LintPageFile(const std::string& path);

// Lints page text as if it were the file pagePath with the configuration file iniPath
// (null: none). For the fuzzing harness and the tests.
std::vector<LintFinding> LintPageText(std::string_view text, const char* pagePath,
                                      const char* iniPath);

// "path:line:column: error|warning: text [id]" lines, one per finding.
std::string FormatFindingsAsText(const std::vector<LintedPage>& pages);
// A JSON array of {"file","line","column","severity","id","message"} objects.
std::string FormatFindingsAsJson(const std::vector<LintedPage>& pages);
