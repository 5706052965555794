// Page bytes (and an optional .ini, as for the expansion harness) through the page
// checker: whatever the page holds, the checker ends, and every finding it gives lies in
// the page's text.
#include <string>
#include <string_view>

#include "fuzz_env.h"
#include "harnesses.h"
#include "lint/lint.h"

int FuzzLintPage(const uint8_t* data, size_t size) {
  static constexpr std::string_view kIniMarker = "\n[==ini==]\n";
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t marker = input.find(kIniMarker);
  const std::string_view page = input.substr(0, marker);
  std::string iniPath;
  if (marker != std::string_view::npos) {
    const std::string_view ini = input.substr(marker + kIniMarker.size());
    iniPath = WriteFuzzFile("lint.ini", ini.data(), ini.size());
  }
  const std::string pagePath = FuzzScratchDir() + "/lint.htm";
  const LintedPage linted =
      LintPageText(page, pagePath.c_str(), iniPath.empty() ? nullptr : iniPath.c_str());
  if (linted.findings.size() > LINT_FINDINGS_SHOWN + 1) __builtin_trap();
  for (const LintFinding& f : linted.findings) {
    if (f.offset > page.size() || f.text.empty()) __builtin_trap();
    // Only the note of the findings not shown has no position.
    if (f.line < 1 || f.column < 1) {
      if (f.line != 0 || f.column != 0 || f.id != "L004" || linted.omitted == 0) __builtin_trap();
    }
  }
  return 0;
}
