// User tags and random tags, from the page's .ini and from the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "builtins/builtins.h"
#include "core/random.h"
#include "core/settings.h"
#include "visit_fixture.h"

namespace {

// Checks the tags that a site defines itself, in the page's .ini or in a registry text that SetUp
// writes beside it. A user tag is one key with its value under Tags, and a random tag is a section
// of its own whose keys hold the alternatives. Substitute looks in the page first and then in the
// registry. A user tag found this way is kept in the page's tag table, while a random tag is drawn
// again at each occurrence.
const char kRegistry[] =
    "REGEDIT4\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex]\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex\\Tags]\n"
    "\"%REGTAG%\"=\"<i>from the registry</i>\"\n"
    "\"%SAME%\"=\"registry same\"\n"
    "\"%MULTI%\"=hex(7):6f,6e,65,00,74,77,6f,00,00\n"
    "\"%ENVTAG%\"=\"home=%QX_TEST_HOME%\"\n\n"
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex\\%QUOTE%]\n"
    "\"A\"=\"alpha\"\n"
    "\"D\"=\"delta\"\n";

// An empty value counts as defined, but a value equal to its own key does not, so %SAME% falls
// through to the registry. Alternatives have the keys cA, cB and so on here, but plain letters in
// the registry.
const char kPageIni[] =
    "[Tags]\n"
    "%PRICE%=12.50\n"
    "%EMPTY%=\n"
    "%SAME%=%SAME%\n"
    "[%SAYING%]\n"
    "cA=one\n"
    "cB=two\n"
    "cC=three\n";

class UserTagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "registry.reg", kRegistry);
    // Both environment variables are set before LoadSettings, since the first one names the
    // registry text to use.
    setenv("QUIVEX_REGISTRY", (dir / "registry.reg").c_str(), 1);
    setenv("QX_TEST_HOME", "/home/qx", 1);
    LoadSettings();
    UseDefaultSettings();
    WriteFile(dir / "page.ini", kPageIni);
  }
  ScratchDir dir;
  FakeServer server;
};

struct TagCase {
  const char* text;
  const char* expected;
};

TEST_F(UserTagsTest, PageAndRegistryUserTags) {
  // A value of several strings is inserted with a newline after each one. The %QX_TEST_HOME%
  // inside a registry value is replaced from the environment.
  const TagCase cases[] = {
      {"[%PRICE%]", "[12.50]"},
      {"[%EMPTY%]", "[]"},
      {"[%SAME%]", "[registry same]"},  // equal to its key: undefined in the page
      {"[%REGTAG%]", "[<i>from the registry</i>]"},
      {"[%MULTI%]", "[one\ntwo\n]"},
      {"[%ENVTAG%]", "[home=/home/qx]"},
  };
  for (const TagCase& c : cases) {
    SCOPED_TRACE(c.text);
    Visit visit(dir, &server);
    visit.BuildTags();
    MessageCapture messages;
    EXPECT_EQ(visit.Substitute(c.text), c.expected);
    EXPECT_EQ(messages.All(), "");
    visit.Record();
  }
}

TEST_F(UserTagsTest, UserTagIsRememberedInTheTable) {
  Visit visit(dir, &server);
  visit.BuildTags();
  int before = visit.page().tags.iCount;
  EXPECT_EQ(visit.Substitute("%PRICE% %PRICE%"), "12.50 12.50");
  EXPECT_EQ(visit.page().tags.iCount, before + 1);
  EXPECT_EQ(visit.Tag("%PRICE%"), "12.50");
}

TEST_F(UserTagsTest, OptionsSwitchTheSourcesOff) {
  Visit noUser(dir, &server);
  noUser.page().bUserTags = false;
  noUser.BuildTags();
  MessageCapture messages;
  EXPECT_EQ(noUser.Substitute("%PRICE%"), "%PRICE%");
  EXPECT_TRUE(messages.Has("W106 - Tag %PRICE% is unknown"));
  // Both alternatives have five letters, so the length holds whichever is drawn.
  EXPECT_EQ(noUser.Substitute("%QUOTE%").size(), 5u);  // random tags still on
  noUser.Record();

  Visit noRandom(dir, &server);
  noRandom.page().bRandomTags = false;
  noRandom.BuildTags();
  EXPECT_EQ(noRandom.Substitute("%SAYING%"), "%SAYING%");
  EXPECT_TRUE(messages.Has("W106 - Tag %SAYING% is unknown"));
  noRandom.Record();
}

// Every occurrence takes the next value of the generator, so it is drawn anew; the
// expected choices come from the same generator seeded the same way.
std::vector<std::string> ExpectedDraws(const std::vector<std::string>& alternatives, int count) {
  RandomGenerator random;
  random.Seed(1234);
  std::vector<std::string> draws;
  // One number is taken per draw, and its remainder picks the alternative: with two of them,
  // remainder 1 gives delta although its key is D.
  for (int i = 0; i < count; ++i) draws.push_back(alternatives[random.Next() % alternatives.size()]);
  return draws;
}

TEST_F(UserTagsTest, RandomTagsFromThePageAndFromTheRegistry) {
  struct RandomCase {
    const char* tag;
    std::vector<std::string> alternatives;
  };
  const RandomCase cases[] = {{"%SAYING%", {"one", "two", "three"}},
                              {"%QUOTE%", {"alpha", "delta"}}};
  for (const RandomCase& c : cases) {
    SCOPED_TRACE(c.tag);
    const int count = 40;
    std::vector<std::string> expected = ExpectedDraws(c.alternatives, count);
    Visit visit(dir, &server);
    visit.BuildTags();
    int before = visit.page().tags.iCount;
    // Seeded right before the loop, so that both generators start level; one extra draw in
    // Substitute would shift the later choices.
    visit.page().random.Seed(1234);
    for (int i = 0; i < count; ++i) EXPECT_EQ(visit.Substitute(c.tag), expected[i]) << i;
    EXPECT_EQ(visit.page().tags.iCount, before);  // not remembered
    visit.Record();
  }
}

TEST_F(UserTagsTest, RandomTagWithAllPageKeysAbsentUsesTheRegistry) {
  // The section exists but has none of the expected keys, so it counts as undefined in the page.
  WriteFile(dir / "page.ini", "[%QUOTE%]\nother=1\n");
  Visit visit(dir, &server);
  visit.BuildTags();
  std::string value = visit.Substitute("%QUOTE%");
  EXPECT_TRUE(value == "alpha" || value == "delta") << value;
  visit.Record();
}

}  // namespace
