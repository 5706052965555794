// Files that the module leaves alone, served as browsers expect: validators, conditional
// requests, byte ranges and the cache policy; expanded pages get none of them.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "serve_fixture.h"
#include "http_dates.h"
#include "static_file.h"

namespace {

// Each test starts with a running server, a file of ten bytes whose digits equal their offsets,
// and the validators that the server gave for it.
class StaticFiles : public ServeTest {
 protected:
  void SetUp() override {
    StartServer();
    WriteFile(root() + "/digits.txt", "0123456789");
    CurlResult first = Curl(Url("/digits.txt"));
    etag_ = HeaderValue(first.headers, "ETag");
    lastModified_ = HeaderValue(first.headers, "Last-Modified");
  }
  // Kept exactly as received, the tag with its quotes, so that tests can send them back in
  // conditional headers.
  std::string etag_, lastModified_;
};

TEST_F(StaticFiles, CarryAStrongTagTheirDateAndTheCachePolicy) {
  CurlResult r = Curl(Url("/digits.txt"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "0123456789");
  EXPECT_EQ(etag_.front(), '"') << "a strong tag, not W/: " << etag_;
  EXPECT_EQ(etag_.back(), '"');
  struct stat st {};
  ASSERT_EQ(stat((root() + "/digits.txt").c_str(), &st), 0);
  char expected[64];
  // A file changed 1 second and 5 ns after the epoch with 10 bytes would have the tag
  // "3b9aca05-a". The longest result, two numbers of 16 hex digits with quotes and dash, fits the
  // buffer.
  std::snprintf(expected, sizeof expected, "\"%llx-%llx\"",
                (unsigned long long)st.st_mtim.tv_sec * 1000000000ull + st.st_mtim.tv_nsec,
                (unsigned long long)st.st_size);
  EXPECT_EQ(etag_, expected) << "the file's modification time in ns and its size, in hex";
  // The date has whole seconds only, so two changes within one second differ in the tag but not
  // here.
  EXPECT_EQ(lastModified_, HttpDate(st.st_mtim.tv_sec));
  // The default lets a browser keep a copy but makes it ask before each use, which is what the
  // validators are for.
  EXPECT_EQ(HeaderValue(r.headers, "Cache-Control"), "no-cache");
  EXPECT_EQ(HeaderValue(r.headers, "Accept-Ranges"), "bytes");

  // A changed file gets another tag, even of the same size.
  WriteFile(root() + "/digits.txt", "9876543210");
  CurlResult changed = Curl(Url("/digits.txt"));
  EXPECT_EQ(changed.body, "9876543210");
  EXPECT_NE(HeaderValue(changed.headers, "ETag"), etag_);
  // The tag of the old content no longer matches, so the new content is sent in full.
  EXPECT_EQ(Curl("-H " + Quote("If-None-Match: " + etag_) + " " + Url("/digits.txt")).status, 200);
}

TEST_F(StaticFiles, AnswerConditionalRequestsWith304) {
  struct Case {
    // Ready-made curl arguments; values with quotes in them are already quoted for the shell.
    std::string headers;
    int status;
  };
  // A date that cannot be read counts as no condition, and the 1994 date is older than the file,
  // so both get the whole file. The POST gets it too, although its tag matches.
  const Case cases[] = {
      {"-H " + Quote("If-None-Match: " + etag_), 304},
      {"-H " + Quote("If-None-Match: \"other\", " + etag_), 304},
      {"-H " + Quote("If-None-Match: W/" + etag_), 304},  // weak comparison
      {"-H 'If-None-Match: *'", 304},
      {"-H 'If-None-Match: \"other\"'", 200},
      {"-H " + Quote("If-Modified-Since: " + lastModified_), 304},
      {"-H 'If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT'", 200},
      {"-H 'If-Modified-Since: yesterday'", 200},
      // A tag that does not match decides, whatever the date says.
      {"-H 'If-None-Match: \"other\"' -H " + Quote("If-Modified-Since: " + lastModified_), 200},
      {"-X POST -d x=1 -H " + Quote("If-None-Match: " + etag_), 200},
  };
  for (const Case& c : cases) {
    CurlResult r = Curl(c.headers + " " + Url("/digits.txt"));
    EXPECT_EQ(r.status, c.status) << c.headers;
    if (c.status == 304) {
      EXPECT_EQ(r.body, "") << c.headers;
      // The answer without a body still names the tag, so the client knows which copy is
      // confirmed.
      EXPECT_EQ(HeaderValue(r.headers, "ETag"), etag_) << c.headers;
    } else {
      EXPECT_EQ(r.body, "0123456789") << c.headers;
    }
  }
}

TEST_F(StaticFiles, ServeOneByteRange) {
  struct Case {
    std::string args;
    int status;
    std::string body;
    // Empty where the answer must not have the header, as HeaderValue gives an empty string for an
    // absent one.
    std::string contentRange;
  };
  // Both ends of a range are included, so 2-4 is three bytes. An end past the file is cut to 9,
  // and a suffix of 20 gives all ten bytes, still as a 206. Offset 10 is the first one past the
  // end and gives 416. Ranges in another unit or with the ends reversed are ignored.
  const Case cases[] = {
      {"-r 2-4", 206, "234", "bytes 2-4/10"},
      {"-r 7-", 206, "789", "bytes 7-9/10"},
      {"-r -3", 206, "789", "bytes 7-9/10"},
      {"-r 5-99", 206, "56789", "bytes 5-9/10"},
      {"-r -20", 206, "0123456789", "bytes 0-9/10"},
      {"-r 10-20", 416, "", "bytes */10"},
      {"-r 0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      {"-H 'Range: items=0-1'", 200, "0123456789", ""},
      {"-H 'Range: bytes=4-2'", 200, "0123456789", ""},
      {"-r 2-4 -H " + Quote("If-Range: " + etag_), 206, "234", "bytes 2-4/10"},
      {"-r 2-4 -H 'If-Range: \"stale\"'", 200, "0123456789", ""},
      {"-r 2-4 -H " + Quote("If-Range: " + lastModified_), 206, "234", "bytes 2-4/10"},
  };
  for (const Case& c : cases) {
    CurlResult r = Curl(c.args + " " + Url("/digits.txt"));
    EXPECT_EQ(r.status, c.status) << c.args;
    // The text of the 416 answer is left open; its Content-Range with the file's size is checked
    // below.
    if (c.status != 416) {
      EXPECT_EQ(r.body, c.body) << c.args;
    }
    EXPECT_EQ(HeaderValue(r.headers, "Content-Range"), c.contentRange) << c.args;
    if (c.status == 206) {
      EXPECT_EQ(HeaderValue(r.headers, "Content-Length"), std::to_string(c.body.size()));
    }
  }
  // A range of a file larger than one body chunk of the filter.
  std::string big;
  // Each round adds 8 bytes, 24000 in all. The text repeats every 80 bytes, and 8192 is no
  // multiple of 80, so a body chunk skipped or sent twice shows up in the comparison.
  for (int i = 0; i < 3000; ++i) big += std::to_string(i % 10) + "abcdefg";
  WriteFile(root() + "/big.css", big);
  CurlResult r = Curl("-r 10000-20000 " + Url("/big.css"));
  EXPECT_EQ(r.status, 206);
  // Offsets 10000 to 20000 with both ends included are 10001 bytes.
  EXPECT_EQ(r.body, big.substr(10000, 10001));
}

TEST_F(StaticFiles, ExpandedPagesHaveNoValidatorsAndIgnoreConditionsAndRanges) {
  WriteFile(root() + "/page.htm", "<!Quivex>from %REMOTE_ADDR%");
  const std::string expanded = std::string(9, ' ') + "from 127.0.0.1";
  CurlResult r = Curl(Url("/page.htm"));
  EXPECT_EQ(r.body, expanded);
  for (const char* name : {"ETag", "Last-Modified", "Accept-Ranges", "Cache-Control"})
    EXPECT_EQ(HeaderValue(r.headers, name), "") << name;
  // For an untouched file these headers would lead to a 304, or to a part of four bytes; the
  // expanded page is sent whole.
  CurlResult conditional = Curl("-r 0-3 -H 'If-None-Match: *' -H " +
                                Quote("If-Modified-Since: " + lastModified_) + " " +
                                Url("/page.htm"));
  EXPECT_EQ(conditional.status, 200);
  EXPECT_EQ(conditional.body, expanded);
}

// Uses the plain serve fixture, because the one above starts its server without options before the
// test body runs.
TEST_F(ServeTest, TheCachePolicyOfStaticFilesIsASetting) {
  StartServer("--cache-control 'public, max-age=86400'");
  WriteFile(root() + "/logo.gif", "GIF89a");
  EXPECT_EQ(HeaderValue(Curl(Url("/logo.gif")).headers, "Cache-Control"), "public, max-age=86400");
  StopServer();
  // An empty value drops the header altogether. The scratch root outlives the restart, so the same
  // file is asked for again, and its tag does not depend on the policy.
  StartServer("--cache-control=");
  EXPECT_EQ(HeaderValue(Curl(Url("/logo.gif")).headers, "Cache-Control"), "");
  EXPECT_NE(HeaderValue(Curl(Url("/logo.gif")).headers, "ETag"), "");
}

TEST(HttpDates, AllThreeFormsAreRead) {
  const std::time_t expected = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  // The second form has a two-digit year, 94 read as 1994, and the third pads the day with a blank
  // and names no zone.
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994"}) {
    std::time_t t = 0;
    EXPECT_TRUE(ParseHttpDate(text, &t)) << text;
    EXPECT_EQ(t, expected) << text;
  }
  // Refused are an empty text, a zone other than GMT, an unknown month, text after a complete date
  // and a format that is none of the three.
  for (const char* text : {"", "Sun, 06 Nov 1994 08:49:37 CET", "Sun, 06 Foo 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 08:49:37 GMT trailing", "1994-11-06"}) {
    std::time_t t = 0;
    EXPECT_FALSE(ParseHttpDate(text, &t)) << text;
  }
}

// The date written digit by digit is the one printf wrote, also for years that are not
// four digits long (a file's time can be anything).
TEST(HttpDates, WrittenAsPrintfWritesThem) {
  // The pairs sit on the edges: the leap day of 2000, the last second with a four-digit year and
  // the one after it, and the seconds just before the years 1 and 0. In -001 the sign takes up one
  // of the four places.
  const std::vector<std::pair<std::time_t, std::string>> cases = {
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {253402300800, "Sat, 01 Jan 10000 00:00:00 GMT"},
      {-62135596801, "Sun, 31 Dec 0000 23:59:59 GMT"},
      {-62167219201, "Fri, 31 Dec -001 23:59:59 GMT"},
  };
  for (const auto& [t, expected] : cases) EXPECT_EQ(HttpDate(t), expected) << t;
  for (int attempt = 0; attempt < 3; ++attempt) {  // a second may turn in between
    const std::time_t before = std::time(nullptr);
    const std::string now(HttpDateNow());
    // The second turned during the call, so either value could be right; the attempt is dropped
    // and made again.
    if (std::time(nullptr) != before) continue;
    EXPECT_EQ(now, HttpDate(before));
    break;
  }
}

}  // namespace
