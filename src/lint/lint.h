#pragma once
// quivex lint: a page's mistakes found before a visitor meets them. The checker reads a
// page the way a visit would (the settings, the page's .ini, the control tag, the tags,
// then the command blocks through the interpreter's own structure and expression reader)
// but runs nothing, counts nothing and writes no file.
#include <string>
#include <string_view>
#include <vector>

enum class LintSeverity { Warning, Error };

// A page shows at most this many findings, the first ones in the order of its text; the
// rest are counted. A hostile page can hold a mistake in every byte, and its findings
// would take far more memory than its text.
constexpr size_t LINT_FINDINGS_SHOWN = 1000;

struct LintFinding {
  size_t offset = 0;  // byte offset in the page file
  int line = 0;       // 1-based; 0 for a finding about the file as a whole (no position)
  int column = 0;     // 1-based, in bytes; 0 with line 0
  LintSeverity severity = LintSeverity::Warning;
  std::string id;     // the system's message id ("251") or a checker's own ("L104")
  std::string text;
};

struct LintedPage {
  std::string path;   // as named on the command line, or found below a directory named there
  bool readable = true;
  std::vector<LintFinding> findings;  // in the order of the page's text, at most
                                      // LINT_FINDINGS_SHOWN and then the note of L004
  size_t omitted = 0;                 // findings not shown
  bool hasErrors = false;             // an error among all the findings, shown or not
};

// Loads the settings as a visit would take them, for inspection only: the registry file in
// use ($QUIVEX_REGISTRY) is read, never created or changed, and nothing else is written.
// Messages of the module itself (a malformed registry line) go to standard error.
void LoadLintSettings();

// Whether the server's filter would expand a file of this path (ExpandableExtensions and
// the other tests of its URL map): the pages that a directory holds.
bool IsExpandablePage(const std::string& path);

// Lints the page file at path with its .ini beside it (the settings loaded before). Only a
// regular file of at most MAX_PAGE_FILE_SIZE bytes is read (a named pipe or a device is
// refused without waiting for it); any other, and one that cannot be read, gets a finding
// without a position (L001 to L003). Never throws.
LintedPage LintPageFile(const std::string& path);

// Lints page text as if it were the file pagePath with the configuration file iniPath
// (null: none). For the fuzzing harness and the tests.
LintedPage LintPageText(std::string_view text, const char* pagePath, const char* iniPath);

// "path:line:column: error|warning: text [id]" lines, one per finding of the page
// ("path: error|warning: text [id]" for one without a position).
std::string FormatFindingsAsText(const LintedPage& page);
// A JSON array of {"file","line","column","severity","id","message"} objects (line and
// column null for a finding without a position), written a page at a time: the objects
// of page, each after the separator it needs (*first: none has been written yet), then
// the array's end.
std::string FormatFindingsAsJson(const LintedPage& page, bool* first);
std::string JsonFindingsEnd(bool first);
constexpr const char* JSON_FINDINGS_START = "[";
