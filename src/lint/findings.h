#pragma once
// The findings of one page while it is checked, by offset into the page's text.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lint/lint.h"
#include "lint/lint_ids.h"

class Findings {
 public:
  // A message of the module itself, as a visit would report it: kind MSG_ERROR, MSG_WARNING
  // or MSG_INFORMATION, its id, and its format filled with arg.
  void AddSystem(size_t offset, uint32_t kind, int id, const char* format, const char* arg);
  // One of the checker's own messages, its format filled with arg.
  void AddLint(size_t offset, const LintMessage& message, std::string_view arg);

  // Errors found so far.
  size_t ErrorCount() const { return errors_; }

  // Findings at offsets first..end (end excluded) are dropped: one finding there already
  // says what happens to that text.
  void Quiet(size_t first, size_t end) { quiet_.emplace_back(first, end); }

  // The findings that stay, in the order of the text, with their lines and columns.
  std::vector<LintFinding> Take(std::string_view text);

 private:
  void Add(size_t offset, bool error, std::string id, std::string text);

  std::vector<LintFinding> findings_;
  std::vector<std::pair<size_t, size_t>> quiet_;
  size_t errors_ = 0;
};
