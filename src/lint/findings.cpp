/*
 * Gathers messages in whatever order the checks give them and works out their positions once, at
 * the end. AddSystem and AddLint fill a format and hand over to Add; Take filters, sorts and
 * empties the list. A quiet range may be added before or after the findings it covers, but must be
 * there before Take.
 */
#include "lint/findings.h"

#include <algorithm>

#include "platform/text.h"
#include "server/report.h"
#include "server/report_text.h"

void Findings::Add(size_t offset, bool error, std::string id, std::string text) {
  LintFinding f;
  f.offset = offset;
  f.severity = error ? LintSeverity::Error : LintSeverity::Warning;
  f.id = std::move(id);
  f.text = std::move(text);
  // Take does not lower this count, so errors dropped as quiet stay in it.
  if (error) ++errors_;
  findings_.push_back(std::move(f));
}

void Findings::AddSystem(size_t offset, uint32_t kind, int id, const char* format,
                         const char* arg) {
  char text[REPORT_TEXT_SIZE];
  FillMessageFormat(text, sizeof text, format ? format : "", arg);
  char number[16];
  // Id 9 becomes "009".
  FormatText(number, sizeof number, "%03i", id);
  Add(offset, kind == MSG_ERROR, number, text);
}

void Findings::AddLint(size_t offset, const LintMessage& message, std::string_view arg) {
  char text[REPORT_TEXT_SIZE];
  const std::string argument(arg);
  FillMessageFormat(text, sizeof text, message.format, argument.c_str());
  Add(offset, message.error, message.id, text);
}

std::vector<LintFinding> Findings::Take(std::string_view text) {
  std::vector<LintFinding> kept;
  for (LintFinding& f : findings_) {
    // The finding that explains a quiet stretch stays.
    bool quiet = false;
    if (f.id != LINT_DELIMITER_IN_ELEMENT.id)
      for (const auto& [first, end] : quiet_) quiet |= f.offset >= first && f.offset < end;
    if (!quiet) kept.push_back(std::move(f));
  }
  findings_.clear();
  // Stable, so findings at one offset keep the order in which they were added.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const LintFinding& a, const LintFinding& b) { return a.offset < b.offset; });
  // Lines and columns in one pass over the text.
  size_t at = 0;
  int line = 1;
  size_t lineStart = 0;
  for (LintFinding& f : kept) {
    const size_t offset = std::min(f.offset, text.size());
    for (; at < offset; ++at) {
      if (text[at] == '\n') {
        ++line;
        lineStart = at + 1;
      }
    }
    f.line = line;
    f.column = int(offset - lineStart) + 1;
  }
  return kept;
}
