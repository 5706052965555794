// The built-in tags of one request and the resolution chain of the substitution loop.
#include <gtest/gtest.h>

#include "expander/date_format.h"
#include "expander/product_anchors.h"
#include "expander/tag_table.h"
#include "platform/text.h"
#include "server/settings.h"
#include "visit_fixture.h"

namespace {

// Checks the tag table that BuildTags fills for one request and the way Substitute replaces the
// %name% parts of a text with its help. A test sets server.vars or the settings, creates a Visit
// on the shared ScratchDir and FakeServer, calls BuildTags, and then reads one entry with Tag or
// runs a text through Substitute. Client text reaches the page with markup characters and command
// delimiters as decimal references, while the fields of the page context keep it raw. Texts that
// cannot be resolved stay as written, and MessageCapture collects the warnings they cause.
class TagsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDefaultSettings(); }
  ScratchDir dir;
  FakeServer server;
};

// The number counts from 1, so an expected entry is found at index number - 1 of the table.
struct Expected {
  int number;
  const char* name;
  std::string value;
};

// The list covers 40 of the 42 entries. Numbers 36 and 37 are left out of it and checked below by
// name alone, at indexes 35 and 36.
TEST_F(TagsTest, TableHoldsTheFortyTwoEntriesInOrderWithTheirDefaults) {
  Visit visit(dir, &server);
  visit.BuildTags();
  const TagTable& t = visit.page().tags;
  const std::vector<Expected> expected = {
      {1, "%%", "%"},
      {2, "%QuivexAuthor%", AuthorLine()},
      {3, "%QuivexVer%", VersionAnchor()},
      {4, "%QuivexLogo%", LogoAnchor()},
      {5, "%AdminEmail%", "webmaster@example.org"},
      {6, "%AdminName%", "Web Master"},
      {7, "%HOSTNAME%", "testhost"},
      {8, "%REMOTE_ADDR%", "&#60;Unknown IP address&#62;"},
      {9, "%HTTP_REFERER%", "&#60;Unknown referer&#62;"},
      {10, "%HTTP_COOKIE%", ""},
      {11, "%LogStartDate%", "12/07/96"},
      {12, "%LastCnt%", "0"},
      {13, "%LastGraphCnt%", " <img src=\"/0.gif\" alt=\"0\">"},
      {14, "%CurrentCnt%", "1"},
      {15, "%CurrentGraphCnt%", " <img src=\"/1.gif\" alt=\"1\">"},
      {16, "%REMOTE_HOST%", "&#60;Unknown host&#62;"},
      {17, "%SERVER_SOFTWARE%", "&#60;Unknown server software&#62;"},
      {18, "%CONTENT_LENGTH%", " "},
      {19, "%CONTENT_TYPE%", " "},
      {20, "%GATEWAY_INTERFACE%", " "},
      {21, "%PATH_INFO%", " "},
      {22, "%PATH_TRANSLATED%", " "},
      {23, "%QUERY_STRING%", " "},
      {24, "%REMOTE_USER%", "&#60;Anonymous&#62;"},
      {25, "%REQUEST_METHOD%", " "},
      {26, "%SCRIPT_NAME%", " "},
      {27, "%SERVER_NAME%", " "},
      {28, "%SERVER_PORT%", " "},
      {29, "%SERVER_PROTOCOL%", " "},
      {30, "%HTTP_ACCEPT%", " "},
      {31, "%LastAccessDate%", "&#60;Unknown date&#62;"},
      {32, "%LastAccessTime%", "&#60;Unknown time&#62;"},
      {33, "%LastClientIPAddress%", "&#60;Unknown IP address&#62;"},
      {34, "%LastClientHost%", "&#60;Unknown host&#62;"},
      {35, "%LastClientBrowser%", "&#60;Unknown browser&#62;"},
      {38, "%CurrentAccessDate%", "12/07/96"},
      {39, "%CurrentAccessTime%", "09:05:06"},
      {40, "%CurrentClientIPAddress%", "&#60;Unknown IP address&#62;"},
      {41, "%HTTP_USER_AGENT%", "&#60;Unknown browser&#62;"},
      {42, "%CurrentClientBrowser%", "&#60;Unknown browser&#62;"},
  };
  // An assertion that ends the test, since the loop below addresses entries by position and would
  // report many misleading differences in a table of another length.
  ASSERT_EQ(t.iCount, 42);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(t.entries[e.number - 1].name.data(), e.name);
    // TagValue needs the page as well as the entry because a server variable may be fetched only
    // at this read, and its text is escaped with the page's delimiters.
    EXPECT_EQ(TagValue(visit.page(), &visit.page().tags.entries[e.number - 1]), e.value);
  }
  EXPECT_STREQ(t.entries[35].name.data(), "%LastFileUpdateDate%");
  EXPECT_STREQ(t.entries[36].name.data(), "%LastFileUpdateTime%");
  // The access fields keep the texts themselves, for the .ini and the .log.
  EXPECT_STREQ(visit.page().cClientAddress.data(), "<Unknown IP address>");
  EXPECT_STREQ(visit.page().cReferer.data(), "<Unknown referer>");
  EXPECT_STREQ(visit.page().cClientHost.data(), "<Unknown host>");
  EXPECT_STREQ(visit.page().cBrowser.data(), "<Unknown browser>");
  EXPECT_STREQ(visit.page().cDate.data(), "12/07/96");
  EXPECT_STREQ(visit.page().cTime.data(), "09:05:06");
}

TEST_F(TagsTest, ServerVariablesFillTheirTagsAndTheAccessFields) {
  server.vars = {{"REMOTE_ADDR", "10.1.2.3"},        {"HTTP_REFERER", "http://a.example/"},
                 {"HTTP_COOKIE", "k=v"},             {"REMOTE_HOST", "client.example"},
                 {"SERVER_SOFTWARE", "Test/1.0"},    {"CONTENT_LENGTH", "12"},
                 {"CONTENT_TYPE", "text/plain"},     {"GATEWAY_INTERFACE", "CGI/1.1"},
                 {"PATH_INFO", "/x"},                {"PATH_TRANSLATED", "/srv/x"},
                 {"QUERY_STRING", "a=1&b=2"},        {"REMOTE_USER", "joe"},
                 {"REQUEST_METHOD", "GET"},          {"SCRIPT_NAME", "/page.htm"},
                 {"SERVER_NAME", "www.example"},     {"SERVER_PORT", "80"},
                 {"SERVER_PROTOCOL", "HTTP/1.1"},    {"HTTP_ACCEPT", "*/*"},
                 {"HTTP_USER_AGENT", "Mozilla/2.0"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  for (const auto& [name, value] : server.vars)
    EXPECT_EQ(visit.Tag("%" + name + "%"), value) << name;
  // One server variable can feed two tags: REMOTE_ADDR also gives %CurrentClientIPAddress%, and
  // HTTP_USER_AGENT also gives %CurrentClientBrowser%.
  EXPECT_EQ(visit.Tag("%CurrentClientIPAddress%"), "10.1.2.3");
  EXPECT_EQ(visit.Tag("%CurrentClientBrowser%"), "Mozilla/2.0");
  const PageContext& p = visit.page();
  EXPECT_STREQ(p.cClientAddress.data(), "10.1.2.3");
  EXPECT_STREQ(p.cReferer.data(), "http://a.example/");
  EXPECT_STREQ(p.cCookie.data(), "k=v");
  EXPECT_STREQ(p.cClientHost.data(), "client.example");
  EXPECT_STREQ(p.cBrowser.data(), "Mozilla/2.0");
}

// The server-variable tags are fetched when first read; the value read must be what the
// immediate fetch gives: the client text escaped against the page's delimiters, cut to the
// value size, or the default when the server supplies nothing.
TEST_F(TagsTest, ServerVariableTagsFetchedOnFirstUseEqualAnImmediateFetch) {
  // Holds both angle brackets, both kinds of quotes and the default command delimiters, so that
  // one value shows every replacement expected below.
  const std::string hostile = "<b onclick='x'>\"{run}\"</b>";
  // The lengths aim at different limits. The 3000 characters do not fit the fetch buffer at all.
  // Each of the 2040 angle brackets grows to a five-character reference, 10200 characters in all,
  // so the escaped text has to be cut. REMOTE_USER is supplied but empty, which must not be taken
  // for missing.
  server.vars = {{"SERVER_SOFTWARE", hostile},        {"CONTENT_TYPE", std::string(3000, 'c')},
                 {"QUERY_STRING", std::string(2040, '<')}, {"REMOTE_USER", ""},
                 {"HTTP_ACCEPT", "text/html"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  PageContext& page = visit.page();
  const std::pair<const char*, const char*> variables[] = {
      {"SERVER_SOFTWARE", "<Unknown server software>"}, {"CONTENT_LENGTH", " "},
      {"CONTENT_TYPE", " "}, {"GATEWAY_INTERFACE", " "}, {"PATH_INFO", " "},
      {"PATH_TRANSLATED", " "}, {"QUERY_STRING", " "}, {"REMOTE_USER", "<Anonymous>"},
      {"REQUEST_METHOD", " "}, {"SCRIPT_NAME", " "}, {"SERVER_NAME", " "},
      {"SERVER_PORT", " "}, {"SERVER_PROTOCOL", " "}, {"HTTP_ACCEPT", " "}};
  for (const auto& [variable, def] : variables) {
    SCOPED_TRACE(variable);
    TagEntry* entry = FindTag(&page.tags, std::string("%") + variable + "%");
    ASSERT_NE(entry, nullptr);
    // The immediate fetch, as an entry added with the fetched value.
    char value[TAG_VALUE_SIZE];
    // The result tells whether the server supplied the variable; when it did not, value holds the
    // default. An empty value still counts as supplied.
    bool supplied = FetchServerValue(page, variable, def, value, sizeof value);
    char expected[TAG_VALUE_SIZE];
    // The two sources need different copies: client text is escaped against the page's command
    // delimiters too, so that copy takes the page, while a default needs no page.
    if (supplied) CopyClientText(expected, sizeof expected, value, page);
    else CopyPlaceholderText(expected, sizeof expected, value);
    EXPECT_EQ(TagValue(page, entry), std::string_view(expected));
    // A null pendingVariable marks the entry as settled, so later reads use the stored value and
    // do not ask the server again.
    EXPECT_EQ(entry->pendingVariable, nullptr);
  }
  EXPECT_EQ(visit.Tag("%SERVER_SOFTWARE%"),
            "&#60;b onclick=&#39;x&#39;&#62;&#34;&#123;run&#125;&#34;&#60;/b&#62;");
  EXPECT_EQ(visit.Tag("%CONTENT_TYPE%"), " ");        // too long to fetch: the default
  EXPECT_EQ(visit.Tag("%REMOTE_USER%"), "");          // supplied empty
  EXPECT_EQ(visit.Tag("%SERVER_NAME%"), " ");
  // Read once: a later change of the server's value is not seen (the table remembers).
  server.vars["HTTP_ACCEPT"] = "image/png";
  EXPECT_EQ(visit.Tag("%HTTP_ACCEPT%"), "text/html");
}

TEST_F(TagsTest, LongValuesAreCutToTheirFields) {
  server.vars = {{"REMOTE_ADDR", std::string(300, '1')},
                 {"HTTP_USER_AGENT", std::string(3000, 'a')},
                 {"HTTP_REFERER", std::string(1000, 'r')}};
  Visit visit(dir, &server);
  visit.BuildTags();
  // The same input is cut differently depending on where it is stored. The 300 digits stay whole
  // in %REMOTE_ADDR% but end at 127 in %CurrentClientIPAddress%, and the referer keeps 1000
  // characters in its tag but 255 in the field cReferer.
  EXPECT_EQ(visit.Tag("%REMOTE_ADDR%").size(), 300u);
  EXPECT_EQ(visit.Tag("%CurrentClientIPAddress%").size(), 127u);
  EXPECT_EQ(visit.Tag("%HTTP_REFERER%").size(), 1000u);
  EXPECT_EQ(strlen(visit.page().cReferer.data()), 255u);
  // Too long for the fetch buffer: the server does not supply it, the default stays.
  EXPECT_EQ(visit.Tag("%HTTP_USER_AGENT%"), "&#60;Unknown browser&#62;");
}

TEST_F(TagsTest, JustCountEndsTheTableAtEntrySixteen) {
  server.vars = {{"HTTP_USER_AGENT", "Agent/1"}};
  Visit visit(dir, &server);
  // Must be set before BuildTags, which decides from it where the table ends. The date and browser
  // fields then stay empty.
  visit.page().bJustCount = true;
  visit.BuildTags();
  EXPECT_EQ(visit.page().tags.iCount, 16);
  EXPECT_STREQ(visit.page().tags.entries[15].name.data(), "%REMOTE_HOST%");
  EXPECT_STREQ(visit.page().cDate.data(), "");
  EXPECT_STREQ(visit.page().cBrowser.data(), "");
  MessageCapture messages;
  // %CurrentAccessDate% is entry 38 of the full table, so it is missing from the sixteen. Its name
  // lacks the HTTP_ prefix, so it is not requested from the server either and ends as an unknown
  // tag.
  EXPECT_EQ(visit.Substitute("%CurrentAccessDate%"), "%CurrentAccessDate%");
  EXPECT_TRUE(messages.Has("W106 - Tag %CurrentAccessDate% is unknown"));
  // Fetched on demand: the server's value, or a single space without one.
  EXPECT_EQ(visit.Substitute("[%HTTP_USER_AGENT%][%HTTP_ACCEPT%]"), "[Agent/1][ ]");
}

struct ResolveCase {
  const char* text;
  const char* expected;
  const char* warning;  // "" when none
};

TEST_F(TagsTest, ResolutionChain) {
  server.vars = {{"REMOTE_ADDR", "10.9.8.7"}, {"http_accept", "text/lower"},
                 {"HTTP_X_TEST", "x-value"}};
  // Table names match by exact case, so %remote_addr% is unknown, while the HTTP_ prefix is
  // accepted in lower case too. A missing HTTP_ variable gives one space and no warning. Any two
  // percent signs can enclose a name, so the text between 50% and 60% is tried as a tag and left
  // in place with a warning. The 34 digits are too long for a name and pass silently as plain
  // text, as does a percent sign without a partner.
  const ResolveCase cases[] = {
      {"a%%b", "a%b", ""},
      {"%REMOTE_ADDR%", "10.9.8.7", ""},
      {"%remote_addr%", "%remote_addr%", "W106 - Tag %remote_addr% is unknown"},
      {"%http_accept%", "text/lower", ""},
      {"%HTTP_X_TEST%/%HTTP_X_TEST%", "x-value/x-value", ""},
      {"%HTTP_MISSING%", " ", ""},
      {"a 50% and 60% b", "a 50% and 60% b", "W106 - Tag % and 60% is unknown"},
      {"%0123456789012345678901234567890123%", "%0123456789012345678901234567890123%", ""},
      {"100%", "100%", ""},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case gets its own Visit, because a variable fetched on demand is added to the table and
    // would otherwise carry over into the next case.
    Visit visit(dir, &server);
    visit.BuildTags();
    // Created after BuildTags so that only messages from the substitution are compared.
    MessageCapture messages;
    EXPECT_EQ(visit.Substitute(c.text), c.expected);
    if (*c.warning) EXPECT_TRUE(messages.Has(c.warning)) << messages.All();
    else EXPECT_EQ(messages.All(), "");
  }
}

TEST_F(TagsTest, OnDemandVariableIsAskedUnderTheNameAsWrittenAndRemembered) {
  server.vars = {{"http_accept", "lower"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  int before = visit.page().tags.iCount;
  EXPECT_EQ(visit.Substitute("%http_accept%"), "lower");
  // The server is asked without the percent signs and in the case the page used, not in capitals.
  EXPECT_EQ(server.lastAsked, "http_accept");
  EXPECT_EQ(visit.page().tags.iCount, before + 1);
  // With the variables gone, a second request to the server would give a space instead of the old
  // value.
  server.vars.clear();
  EXPECT_EQ(visit.Substitute("%http_accept%"), "lower");  // from the table now
}

TEST_F(TagsTest, FullTableStillGivesOnDemandValues) {
  server.vars = {{"HTTP_A", "<a>"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  // Each distinct missing name still takes an entry for its single space, so the loop fills the
  // table exactly to MAX_TAGS.
  for (int i = visit.page().tags.iCount; i < MAX_TAGS; ++i)
    visit.Substitute("%HTTP_FILL" + std::to_string(i) + "%");
  ASSERT_EQ(visit.page().tags.iCount, MAX_TAGS);
  // With no entry left the value is still fetched and escaped, but not stored, so the count stays
  // at the maximum.
  EXPECT_EQ(visit.Substitute("%HTTP_A%"), "&#60;a&#62;");
  EXPECT_EQ(visit.page().tags.iCount, MAX_TAGS);
}

TEST_F(TagsTest, LongestNamesResolve) {
  std::string name31(31, 'N');
  // The prefix of 5 characters and 26 letters make a name of 31, or 33 with the percent signs.
  server.vars = {{"HTTP_" + std::string(26, 'L'), "long"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  EXPECT_EQ(visit.Substitute("%HTTP_" + std::string(26, 'L') + "%"), "long");
  MessageCapture messages;
  EXPECT_EQ(visit.Substitute("%" + name31 + "%"), "%" + name31 + "%");
  // The warning proves that a name of 31 characters was looked up as a tag; one that is too long
  // would be passed over without a message.
  EXPECT_TRUE(messages.HasId("W106"));
}

TEST_F(TagsTest, DayOfYearFollowsTheBrokenDownTime) {
  CopyText(g_Settings.DateFormat, "%j");
  Visit visit(dir, &server);
  visit.BuildTags();
  // 1996 is a leap year, so 335 days precede December and the 7th is day 335 + 7 = 342.
  EXPECT_EQ(visit.Tag("%CurrentAccessDate%"), "342");
  // The third value is the day of the week and the fourth the day of the month: Tuesday the 31st,
  // day 335 + 31 = 366.
  visit.page().now = SystemTime{1996, 12, 2, 31, 0, 0, 0, 0};
  // FormatDateTime reads the broken-down time, so tmNow has to be rebuilt whenever now changes.
  visit.page().tmNow = MakeBrokenDownTime(visit.page().now);
  char out[16];
  FormatDateTime(out, sizeof out, "%j", visit.page().tmNow);
  EXPECT_STREQ(out, "366");
}

// A visitor's headers must not add markup or command blocks to the page.
TEST_F(TagsTest, InjectionThroughUserAgentAndRefererIsInsertedAsText) {
  server.vars = {{"HTTP_USER_AGENT", "<script>alert('x')</script>{EXIT}"},
                 {"HTTP_REFERER", "\"><img src=x onerror=1>{WRITE 1}"},
                 {"HTTP_X_EVIL", "<b>"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  // Only angle brackets, quotes and the braces that delimit commands are replaced; parentheses and
  // the slash stay as they are.
  const std::string agent = "&#60;script&#62;alert(&#39;x&#39;)&#60;/script&#62;&#123;EXIT&#125;";
  EXPECT_EQ(visit.Substitute("%HTTP_USER_AGENT%"), agent);
  EXPECT_EQ(visit.Substitute("%CurrentClientBrowser%"), agent);
  EXPECT_EQ(visit.Substitute("%HTTP_REFERER%"),
            "&#34;&#62;&#60;img src=x onerror=1&#62;&#123;WRITE 1&#125;");
  EXPECT_EQ(visit.Substitute("%HTTP_X_EVIL%"), "&#60;b&#62;");
  // The fields keep the text as sent, for the .ini and the .log.
  EXPECT_STREQ(visit.page().cBrowser.data(), "<script>alert('x')</script>{EXIT}");
}

TEST_F(TagsTest, InjectionUsesThePageCommandDelimiters) {
  // Written before the Visit is created, so that the page takes its delimiters from it. Each
  // square bracket is then replaced singly, while braces lose their special role and pass
  // unchanged.
  WriteFile(dir / "page.ini", "[Exec]\ncCmdStart=[[\ncCmdEnd=]]\n");
  server.vars = {{"HTTP_REFERER", "[[EXIT]]{x}"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  EXPECT_EQ(visit.Substitute("%HTTP_REFERER%"), "&#91;&#91;EXIT&#93;&#93;{x}");
}

// Any byte may start a command delimiter; its reference is its code in decimal.
TEST_F(TagsTest, EveryDelimiterByteIsWrittenAsItsDecimalReference) {
  Visit visit(dir, &server);
  visit.BuildTags();
  // Starts at 1 because a zero byte would end the delimiter string. From 128 on, char may be
  // negative, yet the reference must show the unsigned code: 200, not -56.
  for (int code = 1; code < 256; ++code) {
    visit.page().cCmdStart[0] = char(code);
    const char c = char(code);
    char out[16], expected[16];
    CopyClientText(out, sizeof out, std::string_view(&c, 1), visit.page());
    FormatText(expected, sizeof expected, "&#%d;", code);
    EXPECT_STREQ(out, expected) << code;
  }
}

// These texts come from the settings and not from the visitor, so their markup is inserted
// unescaped.
TEST_F(TagsTest, AdminTextsStandAsTheyAre) {
  CopyText(g_Settings.AdminName, "<b>Admin</b>");
  Visit visit(dir, &server);
  visit.BuildTags();
  EXPECT_EQ(visit.Substitute("%AdminName%"), "<b>Admin</b>");
}

}  // namespace

namespace {

// %CurrentClientHost% is not among the 42 built-in entries, so these tests reach it through
// Substitute. What happens depends on REMOTE_HOST: a name is used directly, an address is looked
// up, and the outcome also lands in cClientHost.
class ClientHostTest : public TagsTest {};

TEST_F(ClientHostTest, NameIsUsedWithoutALookup) {
  server.vars = {{"REMOTE_HOST", "client.example"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  MessageCapture messages;
  EXPECT_EQ(visit.Substitute("%CurrentClientHost%/%CurrentClientHost%"),
            "client.example/client.example");
  EXPECT_EQ(messages.All(), "");
}

TEST_F(ClientHostTest, InvalidAddressIsReportedWithWarning103) {
  server.vars = {{"REMOTE_HOST", "255.255.255.255"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  MessageCapture messages;
  // The page gets the message with its angle brackets escaped, whereas the warning and the field
  // hold it raw.
  EXPECT_EQ(visit.Substitute("%CurrentClientHost%"),
            "&#60;IP address 255.255.255.255 is invalid&#62;");
  EXPECT_TRUE(messages.Has("W103 - <IP address 255.255.255.255 is invalid>")) << messages.All();
  EXPECT_STREQ(visit.page().cClientHost.data(), "<IP address 255.255.255.255 is invalid>");
}

TEST_F(ClientHostTest, AddressIsLookedUpAndRecorded) {
  server.vars = {{"REMOTE_HOST", "127.0.0.1"}};
  Visit visit(dir, &server);
  visit.BuildTags();
  MessageCapture messages;
  // Needs a machine whose resolver maps the loopback address back to the name localhost.
  EXPECT_EQ(visit.Substitute("%CurrentClientHost%"), "localhost");
  EXPECT_STREQ(visit.page().cClientHost.data(), "localhost");
  EXPECT_EQ(messages.All(), "");
}

TEST_F(ClientHostTest, FailedLookupIsReportedWithWarning104) {
  server.vars = {{"REMOTE_HOST", "192.0.2.1"}};  // documentation range: no host
  Visit visit(dir, &server);
  visit.BuildTags();
  MessageCapture messages;
  std::string text = visit.Substitute("%CurrentClientHost%");
  const std::string field = visit.page().cClientHost.data();
  // The reason after the dots depends on the system's resolver, so only the start and the closing
  // bracket are fixed. The page text and the warning are then compared with the field itself.
  EXPECT_EQ(field.rfind("<192.0.2.1 ... ", 0), 0u) << field;
  EXPECT_EQ(field.back(), '>');
  // Drops the first and last character, the raw angle brackets, and puts their references around
  // the rest.
  EXPECT_EQ(text, "&#60;" + field.substr(1, field.size() - 2) + "&#62;");
  EXPECT_TRUE(messages.Has("W104 - " + field)) << messages.All();
}

}  // namespace
