/*
 * Answers searches for the block that ends or divides an IF, WHILE or REPEAT from a prepared list.
 * The first Find runs Build, which scans the page once and notes, per family, the relevant blocks
 * with the nesting depth before each. Find then takes the depth at its start and looks up the next
 * target at that depth, and Examined applies the caller's end. With an empty or self-overlapping
 * delimiter, Find falls back to FindMatchingCommand.
 */
#include "lint/block_index.h"

#include <algorithm>
#include <string_view>

#include "platform/text.h"
#include "script/statement.h"

namespace {

struct SearchWords {
  const char* target;
  const char* open;
  const char* close;
  int family;
};

// Rows follow the order of BlockIndex::Search, which indexes them directly. Build also relies on
// row 0 serving the IF family and row family + 1 the other two.
constexpr std::array<SearchWords, BlockIndex::SEARCHES> kSearches = {{
    {"ENDIF", "IF ", "ENDIF", 0},
    {"ELSE", "IF ", "ENDIF", 0},
    {"ENDWHILE", "WHILE", "ENDWHILE", 1},
    {"UNTIL", "REPEAT", "UNTIL", 2},
}};

// Whether the delimiter has a proper prefix that is also its suffix: then two of its
// occurrences can overlap, and which ones a walk finds depends on where it starts.
bool CanOverlapItself(std::string_view d) {
  // For "{{", k = 1 compares "{" with "{" and reports an overlap; for "<%" it compares "<" with
  // "%" and finds none.
  for (size_t k = 1; k < d.size(); ++k)
    if (d.substr(0, d.size() - k) == d.substr(k)) return true;
  return false;
}

}  // namespace

void BlockIndex::Build() {
  // Set before the early return, so that a delimiter that cannot be indexed is tested only once.
  built_ = true;
  const std::string_view delimiter(context_.cCmdStart.data(), size_t(context_.iCmdStartLen));
  if (delimiter.empty() || CanOverlapItself(delimiter)) return;
  indexed_ = true;
  const char* text = context_.pTextStart;
  const std::string_view all(text, size_t(context_.pTextEnd - text));
  std::array<int32_t, FAMILIES> depth{};
  for (size_t at = all.find(delimiter); at != std::string_view::npos;
       at = all.find(delimiter, at + delimiter.size())) {
    const uint32_t block = uint32_t(blocks_.size());
    blocks_.push_back(uint32_t(at));
    const std::string_view q = all.substr(at + delimiter.size());
    for (int family = 0; family < FAMILIES; ++family) {
      // The words of the family as the walk tests them: the target, then open, then close.
      const SearchWords& words = kSearches[family == IF_FAMILY ? 0 : family + 1];
      const bool opens = AsciiStartsWithNoCase(q, words.open);
      const bool closes = !opens && AsciiStartsWithNoCase(q, words.close);
      // ELSE leaves the depth alone but must be marked, since ELSE_OF_IF looks for it.
      const bool looked = family == IF_FAMILY && AsciiStartsWithNoCase(q, "ELSE");
      if (!opens && !closes && !looked) continue;
      auto& marked = marked_[size_t(family)];
      const uint32_t index = uint32_t(marked.size());
      // The depth is stored before this block changes it: IF, IF, ENDIF, ELSE, ENDIF get 0, 1, 2,
      // 1, 1.
      marked.push_back({uint32_t(at), block, depth[size_t(family)]});
      for (int s = 0; s < SEARCHES; ++s) {
        if (kSearches[size_t(s)].family != family) continue;
        if (AsciiStartsWithNoCase(q, kSearches[size_t(s)].target))
          targets_[size_t(s)].push_back({depth[size_t(family)], index});
      }
      depth[size_t(family)] += opens ? 1 : closes ? -1 : 0;
    }
  }
  // Find's lower_bound needs exactly this order; change both comparisons together.
  for (auto& targets : targets_)
    std::sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
      return a.depth != b.depth ? a.depth < b.depth : a.marked < b.marked;
    });
}

// The walk looks at a block while the block before it (from start on) ends before end.
bool BlockIndex::Examined(const Marked& m, const char* start, const char* end) const {
  const char* text = context_.pTextStart;
  if (m.block == 0 || text + blocks_[m.block - 1] < start) return true;  // the first one
  // With a two-character delimiter and the previous block at offset 10, an end at 13 still reaches
  // this block, an end at 12 does not.
  return text + blocks_[m.block - 1] + context_.iCmdStartLen < end;
}

const char* BlockIndex::Find(Search search, const char* start, const char* end) {
  if (!built_) Build();
  const SearchWords& words = kSearches[size_t(search)];
  if (!indexed_) return FindMatchingCommand(start, end, context_, words.target, words.open, words.close);
  if (start >= end || start >= context_.pTextEnd) return nullptr;
  const char* text = context_.pTextStart;
  const auto& marked = marked_[size_t(words.family)];
  const uint32_t from = uint32_t(start - text);
  const auto first = std::lower_bound(marked.begin(), marked.end(), from,
                                      [](const Marked& m, uint32_t p) { return m.position < p; });
  if (first == marked.end()) return nullptr;
  // In IF, IF, ENDIF, ELSE, ENDIF, a start just past the first IF gives depth 1, place 1. The
  // ENDIF targets sort as (1, 4), (2, 2), so the outer ENDIF is found.
  const Target wanted{first->depth, uint32_t(first - marked.begin())};
  const auto& targets = targets_[size_t(search)];
  const auto found = std::lower_bound(targets.begin(), targets.end(), wanted,
                                      [](const Target& a, const Target& b) {
                                        return a.depth != b.depth ? a.depth < b.depth
                                                                  : a.marked < b.marked;
                                      });
  // The lower bound may already lie in the next depth's group, which means that the start's depth
  // has no target left.
  if (found == targets.end() || found->depth != wanted.depth) return nullptr;
  const Marked& m = marked[found->marked];
  return Examined(m, start, end) ? text + m.position : nullptr;
}
