/*
 * Collects a page's findings in a bounded heap, then turns them into a list in text order with
 * lines and columns. A report first passes Admit, which drops it in a quiet stretch or counts it
 * as omitted, and its text is formatted only if it is admitted; Keep then stores it and evicts the
 * latest one when the heap overflows. Notes bypass both steps. Quiet has no effect on findings
 * already admitted, and Take comes last, as it empties the heap.
 */
#include "lint/findings.h"

#include <algorithm>
#include <iterator>

#include "core/report.h"
#include "core/report_text.h"
#include "platform/text.h"

bool Findings::Quieted(size_t offset) {
  if (quiet_.empty()) return false;
  if (!quietSorted_) {
    // In order and merged where they overlap (a <script> inside a <style>), so that the
    // one stretch that may hold offset is found by a binary search.
    std::sort(quiet_.begin(), quiet_.end());
    size_t merged = 0;
    for (size_t k = 1; k < quiet_.size(); ++k) {
      // Touching stretches join too: (10,40), (20,30) and (40,50) become (10,50).
      if (quiet_[k].first <= quiet_[merged].second)
        quiet_[merged].second = std::max(quiet_[merged].second, quiet_[k].second);
      else
        quiet_[++merged] = quiet_[k];
    }
    quiet_.resize(merged + 1);
    quietSorted_ = true;
  }
  auto after = std::upper_bound(quiet_.begin(), quiet_.end(), offset,
                                [](size_t o, const std::pair<size_t, size_t>& r) {
                                  return o < r.first;
                                });
  // Only the last stretch starting at or before offset can hold it; with (10,50), 49 is quiet and
  // 50 is not.
  return after != quiet_.begin() && offset < std::prev(after)->second;
}

bool Findings::Kept(size_t offset) const {
  if (kept_.size() < LINT_FINDINGS_SHOWN) return true;
  const struct Kept& last = kept_.front();
  // A finding reported now comes after every kept one of its offset and phase.
  return offset < last.finding.offset || (offset == last.finding.offset && phase_ < last.phase);
}

bool Findings::Admit(size_t offset, bool error, std::string_view id) {
  // Counted before the tests below, so that ErrorCount also sees errors that are quieted or
  // omitted.
  if (error && phase_ == TEXT) ++errors_;
  if (id != LINT_DELIMITER_IN_ELEMENT.id && Quieted(offset)) return false;
  // Set before the cap is tested: an omitted error still marks the page, a quieted one does not.
  shownError_ |= error;
  if (Kept(offset)) return true;
  ++omitted_;
  return false;
}

void Findings::Keep(size_t offset, bool error, std::string id, std::string text) {
  LintFinding f;
  f.offset = offset;
  f.severity = error ? LintSeverity::Error : LintSeverity::Warning;
  f.id = std::move(id);
  f.text = std::move(text);
  kept_.push_back({std::move(f), phase_, sequence_++});
  std::push_heap(kept_.begin(), kept_.end(), Later);
  // The newcomer was admitted for preceding the top, so an older finding is evicted; Admit did not
  // count that one, hence the count here.
  if (kept_.size() > LINT_FINDINGS_SHOWN) {
    std::pop_heap(kept_.begin(), kept_.end(), Later);
    kept_.pop_back();
    ++omitted_;
  }
}

void Findings::AddSystem(size_t offset, uint32_t kind, int id, const char* format,
                         const char* arg) {
  char number[16];
  FormatText(number, sizeof number, "%03i", id);
  // The id is padded to three digits, so 7 is reported as "007".
  if (!Admit(offset, kind == MSG_ERROR, number)) return;
  char text[REPORT_TEXT_SIZE];
  FillMessageFormat(text, sizeof text, format ? format : "", arg);
  Keep(offset, kind == MSG_ERROR, number, text);
}

void Findings::AddLint(size_t offset, const LintMessage& message, std::string_view arg) {
  if (!Admit(offset, message.error, message.id)) return;
  char text[REPORT_TEXT_SIZE];
  // A string_view need not end in a NUL, which the C string passed on needs.
  const std::string argument(arg);
  FillMessageFormat(text, sizeof text, message.format, argument.c_str());
  Keep(offset, message.error, message.id, text);
}

void Findings::AddNote(size_t offset, const LintMessage& message, std::string_view arg) {
  shownError_ |= message.error;
  char text[REPORT_TEXT_SIZE];
  const std::string argument(arg);
  FillMessageFormat(text, sizeof text, message.format, argument.c_str());
  LintFinding f;
  f.offset = offset;
  f.severity = message.error ? LintSeverity::Error : LintSeverity::Warning;
  f.id = message.id;
  f.text = text;
  // Kept outside the heap, so a note neither takes one of the shown places nor can be evicted.
  notes_.push_back({std::move(f), phase_, sequence_++});
}

void Findings::Quiet(size_t first, size_t end) {
  quiet_.emplace_back(first, end);
  quietSorted_ = false;
}

void Findings::Take(std::string_view text, LintedPage* page) {
  for (struct Kept& note : notes_) kept_.push_back(std::move(note));
  notes_.clear();
  // Appending the notes broke the heap order; a full sort by Later gives ascending offsets, which
  // the single pass below relies on, as it never moves back.
  std::sort(kept_.begin(), kept_.end(), Later);
  std::vector<LintFinding>& out = page->findings;
  out.clear();
  out.reserve(kept_.size() + 1);
  // Lines and columns in one pass over the text.
  size_t at = 0;
  int line = 1;
  size_t lineStart = 0;
  for (struct Kept& k : kept_) {
    LintFinding& f = k.finding;
    const size_t offset = std::min(f.offset, text.size());
    for (; at < offset; ++at) {
      if (text[at] == '\n') {
        ++line;
        lineStart = at + 1;
      }
    }
    f.line = line;
    f.column = int(offset - lineStart) + 1;
    out.push_back(std::move(f));
  }
  kept_.clear();
  page->omitted = omitted_;
  page->hasErrors = shownError_;
  if (omitted_ > 0) {
    char note[160];
    FormatText(note, sizeof note,
               "%zu more findings not shown: a page shows its first %zu", omitted_,
               LINT_FINDINGS_SHOWN);
    // Line and column stay 0, so this closing note is printed without a position.
    LintFinding f;
    f.offset = text.size();
    f.id = LINT_MORE_FINDINGS.id;
    f.text = note;
    out.push_back(std::move(f));
  }
}
