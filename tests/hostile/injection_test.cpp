// Visitor data in pages: script and markup injection through every client-controlled tag,
// header splitting through the header commands, and line breaks into INI files and logs.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expander/header_list.h"
#include "hostile/hostile_fixture.h"

namespace {

// Where a visitor's text enters a page: a request header or the query string, and the
// tag that gives it back.
struct Carrier {
  const char* header;  // "" for the query string
  const char* tag;
};
constexpr Carrier kCarriers[] = {
    {"User-Agent", "HTTP_USER_AGENT"}, {"Referer", "HTTP_REFERER"},
    {"Cookie", "HTTP_COOKIE"},         {"", "QUERY_STRING"},
    {"X-Visitor", "HTTP_X_VISITOR"},
};

// Text that would run as a command, break out of a string constant, or add markup, with
// the page's command delimiters open and close. It never holds "PWNED": only running it
// would make that word.
std::string Payload(const std::string& open, const std::string& close) {
  return "x'+'PW'+'NED'+\"" + open + "WRITE 'PW'+'NED'" + close + "<b>mark</b>";
}

// In a query string the payload's blanks and double quote are percent-encoded, as a
// browser sends them; QUERY_STRING keeps them so.
std::string QueryForm(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ') out += "%20";
    else if (c == '"') out += "%22";
    else out += c;
  }
  return out;
}

// The page shows the tag raw and inside a string constant of a command block.
std::string PageFor(const std::string& tag, const std::string& open, const std::string& close) {
  return "<!Quivex execute nolog>raw:%" + tag + "%\n" + open + "v = '%" + tag + "%'" + close +
         open + "WRITE 'in:' + v" + close + "\n" + open + "w = \"%" + tag + "%\"" + close +
         open + "WRITE 'dq:' + w" + close + "\n";
}

void ExpectInjectionIsInert(int port, const std::string& page, const std::string& open,
                            const std::string& close, const Carrier& c) {
  const std::string payload = Payload(open, close);
  std::string target = "/" + page + ".htm";
  std::string headers;
  if (*c.header) {
    headers = std::string(c.header) + ": " + payload + "\r\n";
  } else {
    target += "?" + QueryForm(payload);
  }
  RawResponse r = Get(port, target, headers);
  ASSERT_EQ(r.status, 200) << c.tag << "\n" << r.bytes;
  EXPECT_EQ(r.body.find("PWNED"), std::string::npos) << c.tag << ": the visitor's text ran\n"
                                                     << r.body;
  EXPECT_EQ(r.body.find("<b>"), std::string::npos) << c.tag << ": markup got through\n" << r.body;
  // The text is still shown, as character references the browser displays as it was sent.
  EXPECT_NE(r.body.find("raw:x&#39;+&#39;PW&#39;"), std::string::npos) << c.tag << "\n" << r.body;
  EXPECT_NE(r.body.find("&#60;b&#62;mark&#60;/b&#62;"), std::string::npos) << c.tag;
  EXPECT_NE(r.body.find("in:x&#39;+&#39;PW"), std::string::npos) << c.tag << "\n" << r.body;
  EXPECT_NE(r.body.find("dq:x&#39;"), std::string::npos) << c.tag << "\n" << r.body;
  EXPECT_NE(r.body.find("&#" + std::to_string(int(open[0])) + ";"), std::string::npos) << c.tag;
}

class Injection : public HostileServer {};

TEST_F(Injection, VisitorTextInTagsNeverRunsNorAddsMarkup) {
  Start();
  for (const Carrier& c : kCarriers) {
    WriteFile(root() + "/" + c.tag + ".htm", PageFor(c.tag, "{", "}"));
    WriteFile(root() + "/" + c.tag + "_custom.htm", PageFor(c.tag, "[[", "]]"));
    WriteFile(root() + "/" + c.tag + "_custom.ini",
              "[Exec]\r\ncCmdStart=[[\r\ncCmdEnd=]]\r\niMaxLoop=100\r\n");
  }
  for (const Carrier& c : kCarriers) {
    ExpectInjectionIsInert(port(), c.tag, "{", "}", c);
    ExpectInjectionIsInert(port(), std::string(c.tag) + "_custom", "[[", "]]", c);
  }
}

// Header lines of a raw header block, in order.
std::vector<std::string> HeaderLines(const std::string& block) {
  std::vector<std::string> lines;
  std::istringstream in(block);
  for (std::string line; std::getline(in, line, '\n');) lines.push_back(line);
  return lines;
}

void ExpectSingleUnsplitResponse(const RawResponse& r, const char* via) {
  ASSERT_EQ(r.status, 200) << via << "\n" << r.bytes;
  EXPECT_EQ(CountResponses(r.bytes), 1) << via;
  for (const std::string& line : HeaderLines(r.headers)) {
    EXPECT_EQ(line.rfind("Injected", 0), std::string::npos) << via << ": " << r.headers;
    EXPECT_GE(line.find('\r'), line.size() - 1) << via << ": a bare CR in " << line;
  }
  EXPECT_EQ(r.body.find("smuggled"), std::string::npos) << via;
}

TEST_F(Injection, HeaderCommandsNeverSplitTheResponse) {
  Start();
  // The visitor's query, decoded, holds CR LF pairs, a bare CR and a bare LF, and is used
  // as a header value and inside header names, through the filter and the extension.
  WriteFile(root() + "/hdr.htm",
            "<!Quivex execute nolog>{v = DECODEFORMFIELDDATA('%QUERY_STRING%')}"
            "{ADDHEADER 'X-Add', v}{ADDHEADER 'X-Name' + v, 'n'}{SETHEADER 'X-Set', v}"
            "{SETHEADER 'X-SetName' + v, 's'}body\n");
  const std::string query =
      "?a%0D%0AInjected:%201%0D%0A%0D%0Asmuggled%0DInjected-CR:%202%0AInjected-LF:%203";
  RawResponse filter = Get(port(), "/hdr.htm" + query);
  ExpectSingleUnsplitResponse(filter, "filter");
  EXPECT_NE(filter.headers.find("X-Set: a  Injected: 1"), std::string::npos) << filter.headers;
  EXPECT_NE(filter.headers.find("X-Add: a  Injected: 1"), std::string::npos) << filter.headers;
  EXPECT_EQ(filter.body.substr(filter.body.find_first_not_of(' ')), "body\n") << filter.body;

  RawResponse extension = Get(port(), "/scripts/quivex/hdr.htm" + query);
  ExpectSingleUnsplitResponse(extension, "extension");
  EXPECT_NE(extension.headers.find("X-Add: a  Injected: 1"), std::string::npos)
      << extension.headers;
  EXPECT_EQ(extension.body.substr(extension.body.find_first_not_of(' ')), "body\n");
}

TEST(HeaderSideFile, LineBreaksInNamesAndValuesStayInTheirLine) {
  ScratchDir dir;
  HeaderList list{};
  ASSERT_TRUE(AppendHeader(&list, "X-A\r\nInjected:", "v\r\nInjected: 1", true));
  ASSERT_TRUE(AppendHeader(&list, "X-B:", "w\rInjected: 2\nInjected: 3", false));
  const std::string file = dir / "side.TMP";
  WriteHeaderSideFile(list, file.c_str());
  std::string text = ReadFile(file);
  EXPECT_EQ(text.find('\r'), text.find("\r\n")) << "only line ends hold CR";
  std::vector<std::string> lines = HeaderLines(text);
  ASSERT_EQ(lines.size(), 4u) << text;  // two sections, one key in each
  for (const std::string& line : lines)
    EXPECT_TRUE(line[0] == '[' || (line[0] == 'c' && line[2] == '=')) << line;
}

TEST_F(Injection, LineBreaksNeverAddLinesToIniFilesOrTheLog) {
  Start();
  // The decoded query tries to add an [Access] section with a counter of its own to the
  // page's configuration file, through a value, a key name and a section name, and a
  // record to the access log.
  WriteFile(root() + "/ini.htm",
            "<!Quivex execute>{v = DECODEFORMFIELDDATA('%QUERY_STRING%')}"
            "{WRITEINIORREG('" + root() + "/ini.ini', 'Notes', 'k', v)}"
            "{WRITEINIORREG('" + root() + "/ini.ini', 'Notes', v, 'x')}"
            "{WRITEINIORREG('" + root() + "/ini.ini', v, 'k', 'y')}"
            "{LOG 'Note', v}count %CurrentCnt%\n");
  const std::string query = "?x%0D%0A%5BAccess%5D%0D%0AiCnt=999%0D%0A";
  for (int visit = 1; visit <= 2; ++visit) {
    RawResponse r = Get(port(), "/ini.htm" + query);
    ASSERT_EQ(r.status, 200) << r.bytes;
    EXPECT_NE(r.body.find("count " + std::to_string(visit) + "\n"), std::string::npos) << r.body;
  }
  std::string ini = ReadFile(root() + "/ini.ini");
  for (const std::string& line : HeaderLines(ini)) {
    EXPECT_EQ(line.rfind("[Access]", 0), std::string::npos) << ini;
    EXPECT_EQ(line.rfind("iCnt=999", 0), std::string::npos) << ini;
  }
  EXPECT_NE(ini.find("\niCnt=2"), std::string::npos) << ini;
  EXPECT_NE(ini.find("k=x  [Access]  iCnt=999"), std::string::npos) << ini;
  std::string log = ReadFile(root() + "/ini.log");
  EXPECT_NE(log.find("Note=x"), std::string::npos) << log;
  for (const std::string& line : HeaderLines(log)) {
    EXPECT_EQ(line.rfind("[Access]", 0), std::string::npos) << log;
    EXPECT_EQ(line.rfind("iCnt", 0), std::string::npos) << log;
  }
}

}  // namespace
