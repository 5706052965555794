// The checker's index of blocks answers every search of the control structures exactly as
// the interpreter's walk over the blocks does (FindMatchingCommand): random texts of
// blocks that open, close and are looked for, stray and unclosed ones, every start and
// end, with a one-character delimiter, a longer one, and one that can overlap itself.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lint/block_index.h"
#include "script/statement.h"

namespace {

ExecContext ContextOf(const std::string& text, const std::string& start) {
  ExecContext c{};
  c.pTextStart = text.data();
  c.pTextEnd = text.data() + text.size();
  std::copy(start.begin(), start.end(), c.cCmdStart.begin());
  c.iCmdStartLen = int32_t(start.size());
  c.cCmdEnd[0] = '}';
  c.iCmdEndLen = 1;
  return c;
}

std::string RandomText(std::mt19937* random, const std::string& start) {
  static const char* const kPieces[] = {
      "IF x}", "IF(x)}", "if 1}", " IF 1}", "ENDIF}", "EndIf}", "ELSE}", "WHILE 1}",
      "ENDWHILE}", "REPEAT}", "UNTIL 1}", "WRITE 1}", "x = 1}", "}", "",
  };
  std::string text;
  const int pieces = int((*random)() % 40);
  for (int k = 0; k < pieces; ++k) {
    const unsigned pick = (*random)() % 20;
    if (pick < 15)
      text += start + kPieces[pick];
    else if (pick < 18)
      text += "ab";
    else
      text += start.substr(0, 1);  // a part of a delimiter
  }
  return text;
}

TEST(BlockIndex, FindsWhatTheWalkFinds) {
  struct Search {
    BlockIndex::Search search;
    const char* target;
    const char* open;
    const char* close;
  };
  const Search searches[] = {
      {BlockIndex::ENDIF_OF_IF, "ENDIF", "IF ", "ENDIF"},
      {BlockIndex::ELSE_OF_IF, "ELSE", "IF ", "ENDIF"},
      {BlockIndex::END_OF_WHILE, "ENDWHILE", "WHILE", "ENDWHILE"},
      {BlockIndex::UNTIL_OF_REPEAT, "UNTIL", "REPEAT", "UNTIL"},
  };
  std::mt19937 random(20270103);
  int found = 0;
  for (const std::string delimiter : {"{", "<?", "{{"}) {
    SCOPED_TRACE(delimiter);
    for (int round = 0; round < 60; ++round) {
      const std::string text = RandomText(&random, delimiter);
      SCOPED_TRACE(text);
      const ExecContext c = ContextOf(text, delimiter);
      BlockIndex index(c);
      for (size_t from = 0; from <= text.size(); ++from) {
        for (size_t to = from; to <= text.size(); ++to) {
          for (const Search& s : searches) {
            const char* start = c.pTextStart + from;
            const char* end = c.pTextStart + to;
            const char* walk = FindMatchingCommand(start, end, c, s.target, s.open, s.close);
            ASSERT_EQ(index.Find(s.search, start, end), walk)
                << s.target << " from " << from << " to " << to;
            found += walk != nullptr;
          }
        }
      }
    }
  }
  EXPECT_GT(found, 1000);  // the texts hold matches, not only searches that find nothing
}

}  // namespace
