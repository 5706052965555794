#pragma once
// The findings of one page while it is checked, by offset into the page's text. Only the
// first LINT_FINDINGS_SHOWN of them (in the order of the text) are kept, whatever the
// order in which the checks report them; the others are counted.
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

  // A finding that is shown whatever the others are (at most a few per page): that some
  // of the page was not checked.
  void AddNote(size_t offset, const LintMessage& message, std::string_view arg);

  // Errors that the reading of the text reported so far (phase TEXT), kept or not: the
  // walk asks whether a statement's reading failed.
  size_t ErrorCount() const { return errors_; }

  // The checks that report from now on: findings at the same offset are given in the order
  // of their checks (the page's text, then CALLs, definitions, variables, loops, visitor
  // data), and of their reporting within a check, whatever order the parts of the page are
  // checked in.
  enum Phase : uint8_t { TEXT, CALLS, DEFINITIONS, VARIABLES, LOOPS, VISITOR_DATA };
  void SetPhase(Phase phase) { phase_ = phase; }

  // Findings at offsets first..end (end excluded) are dropped, but for those of L104: one
  // finding there already says what happens to that text. A stretch is marked before any
  // finding in it is reported (the page's elements are checked first).
  void Quiet(size_t first, size_t end);

  // The findings that stay, in the order of the text, with their lines and columns, then
  // the note of how many were not shown; the count of those and whether any finding was
  // an error go to page too.
  void Take(std::string_view text, LintedPage* page);

 private:
  struct Kept {
    LintFinding finding;
    Phase phase;
    uint64_t sequence;  // the order of reporting, for findings at the same offset
  };
  static bool Later(const Kept& a, const Kept& b) {
    if (a.finding.offset != b.finding.offset) return a.finding.offset < b.finding.offset;
    if (a.phase != b.phase) return a.phase < b.phase;
    return a.sequence < b.sequence;
  }
  bool Quieted(size_t offset);
  // Whether a finding reported now at offset is among the first ones.
  bool Kept(size_t offset) const;
  // Counts a finding and tells whether it is to be kept.
  bool Admit(size_t offset, bool error, std::string_view id);
  void Keep(size_t offset, bool error, std::string id, std::string text);

  std::vector<struct Kept> kept_;  // a heap, the last in the order of the text on top
  std::vector<struct Kept> notes_;
  std::vector<std::pair<size_t, size_t>> quiet_;
  bool quietSorted_ = true;
  size_t errors_ = 0;
  bool shownError_ = false;  // an error outside the quiet stretches
  size_t omitted_ = 0;
  uint64_t sequence_ = 0;
  Phase phase_ = TEXT;
};

// The findings of one check go with its phase (Findings::Phase), whatever the walk reads
// around them.
class PhaseScope {
 public:
  PhaseScope(Findings* findings, Findings::Phase phase) : findings_(findings) {
    findings_->SetPhase(phase);
  }
  ~PhaseScope() { findings_->SetPhase(Findings::TEXT); }
  PhaseScope(const PhaseScope&) = delete;
  PhaseScope& operator=(const PhaseScope&) = delete;

 private:
  Findings* const findings_;
};
