// The substitution loop, the control tag and the output buffer, on a PageContext of their
// own (no page file): delimiters, the 32-character rule, the end cases and the buffer's
// growth and cut.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "expander/control_tag.h"
#include "expander/output_buffer.h"
#include "expander/page_context.h"
#include "expander/substitute.h"
#include "support/test_support.h"

namespace {

// A filter context whose AllocMem hands out blocks with a guard area behind them, so that
// a write past a block is seen; it can be told to fail.
struct GuardedFilter {
  // Bytes added behind each block. The code under test is never told about them.
  static constexpr size_t GUARD = 64;
  HTTP_FILTER_CONTEXT pfc{};
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<size_t> sizes;
  bool fail = false;

  GuardedFilter() {
    // The callback reaches this object through the stored address, so the filter must not move
    // once it is built.
    pfc.ServerContext = this;
    pfc.AllocMem = [](HTTP_FILTER_CONTEXT* c, DWORD size, DWORD) -> void* {
      auto* self = static_cast<GuardedFilter*>(c->ServerContext);
      if (self->fail) return nullptr;
      self->blocks.emplace_back(new char[size + GUARD]);
      // The block itself is filled too, not just the guard. A text that lacks its NUL therefore
      // runs on into 'G' characters instead of ending by luck on a zero byte.
      std::memset(self->blocks.back().get(), 'G', size + GUARD);
      self->sizes.push_back(size);
      return self->blocks.back().get();
    };
  }
  // Checks outgrown blocks as well as the current one, since blocks are kept until the filter
  // goes. The guard of block i starts at sizes[i], the size that was asked for.
  bool GuardsIntact() const {
    for (size_t i = 0; i < blocks.size(); ++i)
      for (size_t k = 0; k < GUARD; ++k)
        if (blocks[i][sizes[i] + k] != 'G') return false;
    return true;
  }
};

// A page context wired to its own filter. The filter is declared first, so it is destroyed after
// the page that points to it.
struct Expansion {
  GuardedFilter filter;
  std::unique_ptr<PageContext> page = std::make_unique<PageContext>();

  explicit Expansion(const char* tagStart = "%", const char* tagEnd = "%") {
    page->pfc = &filter.pfc;
    page->bExecute = false;  // output through AllocMem
    std::strncpy(page->cTagStart.data(), tagStart, page->cTagStart.size() - 1);
    std::strncpy(page->cTagEnd.data(), tagEnd, page->cTagEnd.size() - 1);
    // The lengths are stored beside the texts and must agree with them. Empty delimiters give 0
    // here, which NormalizeTagDelimiters later turns into 1 along with the text.
    page->iTagStartLen = int(std::strlen(tagStart));
    page->iTagEndLen = int(std::strlen(tagEnd));
  }
  // Runs the steps in the order they depend on each other: delimiters settled, buffer allocated,
  // then the loop. A bufferSize of 0 means the text's length plus 8192, enough for these small
  // pages without growing; a small value forces growth.
  std::string Run(const std::string& text, size_t bufferSize = 0) {
    NormalizeTagDelimiters(page.get());
    EXPECT_TRUE(AllocateOutputBuffer(page.get(), bufferSize ? bufferSize : text.size() + 8192));
    SubstituteTags(page.get(), std::string_view(text.c_str()));  // the page ends at a NUL
    // Built from the stored length rather than up to the first NUL, so a stray NUL inside the
    // output would show up in the comparison.
    return std::string(page->output.Text(), page->output.Length());
  }
};

struct SubstitutionCase {
  const char* name;
  const char* tagStart;
  const char* tagEnd;
  std::string page;
  std::string expected;
};

// Every tag here is unknown, so the loop must leave it exactly as written.
class SubstitutionTest : public ::testing::TestWithParam<SubstitutionCase> {};

TEST_P(SubstitutionTest, CopiesThePageWithUnknownTagsAsWritten) {
  const SubstitutionCase& c = GetParam();
  Expansion e(c.tagStart, c.tagEnd);
  EXPECT_EQ(e.Run(c.page), c.expected);
  // Holds only if the output is terminated exactly at Length(), because the filter's blocks do not
  // start out zeroed.
  EXPECT_EQ(std::strlen(e.page->output.Text()), e.page->output.Length());
  EXPECT_TRUE(e.filter.GuardsIntact());
}

const std::string kLongName(32, 'x');  // one too many for a tag name

// The name of a case becomes part of the test's name, so it must be unique and made of letters and
// digits. In PercentProse the text between the two percent signs, " and 60", is short enough for a
// tag name and survives because it is unknown. NulEndsThePage passes its length, 3 + 1 + 7 = 11,
// since the literal alone would stop at the NUL. BracketDelimiters shows that percent signs mean
// nothing once other delimiters are set, and that an opening one without its end is text.
INSTANTIATE_TEST_SUITE_P(
    Pages, SubstitutionTest,
    ::testing::Values(
        SubstitutionCase{"NoTags", "%", "%", "plain text", "plain text"},
        SubstitutionCase{"PercentProse", "%", "%", "a 50% and 60% b", "a 50% and 60% b"},
        SubstitutionCase{"NameOf32IsText", "%", "%", "a%" + kLongName + "%NoTag%b",
                         "a%" + kLongName + "%NoTag%b"},
        SubstitutionCase{"Unterminated", "%", "%", "text %NoEnd and more",
                         "text %NoEnd and more"},
        SubstitutionCase{"DelimitersOnly", "%", "%", "%%%%%", "%%%%%"},
        SubstitutionCase{"NulEndsThePage", "%", "%", std::string("abc\0%NoTag%", 11), "abc"},
        SubstitutionCase{"EmptyPage", "%", "%", "", ""},
        SubstitutionCase{"EmptyDelimitersArePercent", "", "", "a %NoTag% b", "a %NoTag% b"},
        SubstitutionCase{"BracketDelimiters", "[[", "]]", "x [[NoTag]] y %NoTag% [[z",
                         "x [[NoTag]] y %NoTag% [[z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Substitution, EmptyDelimitersBecomePercentWithMatchingLengths) {
  Expansion e("", "");
  NormalizeTagDelimiters(e.page.get());
  EXPECT_STREQ(e.page->cTagStart.data(), "%");
  EXPECT_STREQ(e.page->cTagEnd.data(), "%");
  EXPECT_EQ(e.page->iTagStartLen, 1);
  EXPECT_EQ(e.page->iTagEndLen, 1);
}

// The page has 5000 + 7 = 5007 characters and needs 5008 bytes with its NUL, while the first
// buffer has 16.
TEST(OutputBuffer, GrowsPastItsFirstSize) {
  Expansion e;
  std::string page(5000, 'a');
  page += "%NoTag%";
  EXPECT_EQ(e.Run(page, 16), page);
  EXPECT_GE(e.page->output.Size(), page.size() + 1);
  EXPECT_FALSE(e.page->output.Cut());
  EXPECT_TRUE(e.filter.GuardsIntact());
}

TEST(OutputBuffer, CutsWhenGrowingFailsAndNeverOverruns) {
  MessageCapture messages;
  Expansion e;
  NormalizeTagDelimiters(e.page.get());
  ASSERT_TRUE(AllocateOutputBuffer(e.page.get(), 100));
  // Set after the first allocation has succeeded, so that only the attempt to grow fails.
  e.filter.fail = true;
  SubstituteTags(e.page.get(), std::string(300, 'b') + "%NoTag%" + std::string(300, 'c'));
  // A buffer of 100 bytes holds 99 characters and the NUL. The first 300 characters are cut to
  // fit, and nothing from the tag or the text after it is added.
  EXPECT_EQ(e.page->output.Length(), 99u);
  EXPECT_EQ(std::string(e.page->output.Text()), std::string(99, 'b'));
  EXPECT_TRUE(e.page->output.Cut());
  EXPECT_TRUE(e.filter.GuardsIntact());
  // The size asked for is the 300 characters of the first append plus one for the NUL.
  EXPECT_TRUE(messages.Has("E207 - AllocMem(,301,) failed.")) << messages.All();
  int reports207 = 0;  // reported once, not per append (the unknown tag adds its W106)
  for (const std::string& m : messages.Messages()) reports207 += m.find("E207") != std::string::npos;
  EXPECT_EQ(reports207, 1);
}

// The message names the allocator that failed: AllocMem for a page that is not executed,
// GlobalAlloc for one that is. Each block has its own capture, so one report cannot satisfy the
// other check.
TEST(OutputBuffer, AllocationFailureIsReportedWithEitherText) {
  {
    MessageCapture messages;
    Expansion e;
    e.filter.fail = true;
    EXPECT_FALSE(AllocateOutputBuffer(e.page.get(), 8200));
    EXPECT_TRUE(messages.Has("E207 - AllocMem(,8200,) failed.")) << messages.All();
  }
  {
    // Process memory when the page is executed: a size no allocator can give.
    MessageCapture messages;
    // The filter is not told to fail here, so the failure has to come from the size alone.
    Expansion e;
    e.page->bExecute = true;
    const size_t huge = size_t(1) << 62;
    EXPECT_FALSE(AllocateOutputBuffer(e.page.get(), huge));
    EXPECT_TRUE(messages.Has("E207 - GlobalAlloc(," + std::to_string(huge) + ",) failed."))
        << messages.All();
  }
}

// The control tag ---------------------------------------------------------------------

std::string Blanked(std::string text, ControlText* control, bool* found) {
  *found = TakeControlTag(text.data(), text.size(), *control);
  // The text is a copy of the caller's page, blanked in place. Its length cannot change, so
  // everything after the tag keeps its offset.
  return text;
}

// The tag is 22 characters long with its closing '>', and all 22 become blanks. The control text
// keeps the 21 before the '>', dashes included.
TEST(ControlTag, CommentFormIsBlankedUpToAndIncludingItsFirstGreaterThan) {
  ControlText control{};
  bool found = false;
  std::string page = "<!---Quivex nolog --->\n<p>x</p>";
  EXPECT_EQ(Blanked(page, &control, &found), std::string(22, ' ') + "\n<p>x</p>");
  EXPECT_TRUE(found);
  EXPECT_STREQ(control.data(), "<!---Quivex nolog ---");
}

// The short form in front is left in the page as it stands, and its "expand" does not reach the
// control text. Only the 18 characters of the comment form are blanked.
TEST(ControlTag, CommentFormWinsOverAnEarlierShortForm) {
  ControlText control{};
  bool found = false;
  std::string page = "<!Quivex expand> and <!---Quivex nolog>";
  EXPECT_EQ(Blanked(page, &control, &found), "<!Quivex expand> and " + std::string(18, ' '));
  EXPECT_STREQ(control.data(), "<!---Quivex nolog");
}

// The tag has 8 + 300 + 7 = 315 characters, so its last 59 stay in the page. The "nolog" lies
// among those and is missing from the control text, which must have room for 256 characters and a
// NUL.
TEST(ControlTag, OnlyTheFirst256CharactersAreTakenAndBlanked) {
  ControlText control{};
  bool found = false;
  std::string tag = "<!Quivex" + std::string(300, 'o') + " nolog>";
  std::string out = Blanked(tag + "tail", &control, &found);
  EXPECT_EQ(out, std::string(256, ' ') + tag.substr(256) + "tail");
  EXPECT_EQ(std::strlen(control.data()), 256u);
}

// Without a '>' the tag runs to the end of the page: 14 blanks after "ab". It still counts as
// found.
TEST(ControlTag, UnterminatedTagIsBlankedToTheEnd) {
  ControlText control{};
  bool found = false;
  EXPECT_EQ(Blanked("ab<!Quivex nolog", &control, &found), "ab" + std::string(14, ' '));
  EXPECT_TRUE(found);
}

TEST(ControlTag, SearchIsCaseSensitive) {
  ControlText control{};
  // Starts as true so that the check below proves the search cleared it.
  bool found = true;
  EXPECT_EQ(Blanked("<!quivex nolog>", &control, &found), "<!quivex nolog>");
  EXPECT_FALSE(found);
}

// One row of the decision table: the mode, the two defaults and the tag go in, and the last two
// fields are the expected decisions.
struct OptionCase {
  const char* name;
  bool filterMode;
  int expandByDefault;
  int executeByDefault;
  bool found;
  const char* control;
  bool expanded;
  bool execute;
};

class ControlOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ControlOptionTest, DecidesExpansionAndExecution) {
  const OptionCase& c = GetParam();
  g_Settings.ExpandByDefault = c.expandByDefault;
  g_Settings.ExecuteByDefault = c.executeByDefault;
  auto page = std::make_unique<PageContext>();
  page->bFilterMode = c.filterMode;
  EXPECT_EQ(ApplyControlOptions(page.get(), c.found, c.control), c.expanded);
  // Execution means nothing for a page that is not expanded, so rows with expanded false leave
  // their execute value unchecked.
  if (c.expanded) {
    EXPECT_EQ(page->bExecute, c.execute);
  }
}

// In filter mode the default picks the word that matters: with ExpandByDefault set, "noexpand"
// stops the expansion, and with it clear, a tag must say "expand", so "execute" alone is not
// enough. A page without a tag that is expanded by default is also executed, even with
// ExecuteByDefault at 0. The extension rows expand and execute whatever the tag and the defaults
// say.
INSTANTIATE_TEST_SUITE_P(
    Modes, ControlOptionTest,
    ::testing::Values(
        OptionCase{"FilterNoTagExpandByDefault", true, 1, 0, false, "", true, true},
        OptionCase{"FilterNoTagNoExpandByDefault", true, 0, 1, false, "", false, false},
        OptionCase{"FilterNoexpand", true, 1, 0, true, "<!Quivex noexpand", false, false},
        OptionCase{"FilterExpandWanted", true, 0, 0, true, "<!Quivex expand", true, false},
        OptionCase{"FilterExpandMissing", true, 0, 0, true, "<!Quivex execute", false, false},
        OptionCase{"FilterBareTag", true, 1, 0, true, "<!Quivex", true, false},
        OptionCase{"FilterExecute", true, 1, 0, true, "<!Quivex execute", true, true},
        OptionCase{"FilterNoexecute", true, 1, 1, true, "<!Quivex noexecute", true, false},
        OptionCase{"FilterExecuteByDefault", true, 1, 1, true, "<!Quivex", true, true},
        OptionCase{"ExtensionIgnoresNoexpand", false, 1, 0, true,
                   "<!Quivex noexpand noexecute", true, true},
        OptionCase{"ExtensionNoTag", false, 0, 0, false, "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ControlOptions, FlagWordsInBothModes) {
  for (bool filterMode : {true, false}) {
    // The tag has no "expand", so in filter mode the page is only expanded with this default set.
    // A fresh context in each round keeps the flags of one mode out of the other.
    g_Settings.ExpandByDefault = 1;
    auto page = std::make_unique<PageContext>();
    page->bFilterMode = filterMode;
    ASSERT_TRUE(ApplyControlOptions(page.get(), true,
                                    "<!Quivex nolog justcount noctags nortags noini ignorecache"));
    EXPECT_FALSE(page->bWriteLog);
    EXPECT_TRUE(page->bJustCount);
    EXPECT_FALSE(page->bUserTags);
    EXPECT_FALSE(page->bRandomTags);
    EXPECT_EQ(page->bWriteConfig, filterMode);  // " noini" is the extension's alone
    EXPECT_EQ(page->headers.iCount, 2);         // the two cache headers
  }
}

// Both words are in the tag, but a '-' and a ',' stand in front of them, so neither is recognised.
// The same rule keeps "execute" from matching inside "noexecute".
TEST(ControlOptions, WordsNeedTheirLeadingSpace) {
  g_Settings.ExpandByDefault = 1;
  auto page = std::make_unique<PageContext>();
  ASSERT_TRUE(ApplyControlOptions(page.get(), true, "<!Quivex-nolog,justcount"));
  EXPECT_TRUE(page->bWriteLog);
  EXPECT_FALSE(page->bJustCount);
}

}  // namespace
