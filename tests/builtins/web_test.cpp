// Form fields, cookies, form encoding and anchors, called directly on a DataStack.
#include <gtest/gtest.h>

#include <string>

#include "builtins/form_data.h"
#include "core/date_format.h"
#include "platform/clock.h"
#include "call_handler.h"
#include "support/test_support.h"

namespace {

// One row of the selection table. The selector is a Value so that a row can pick a field by
// position or by text; expected is the whole field as it stands in the data, or empty when nothing
// is selected.
struct FieldCase {
  // An integer counts fields from 1, so 0, negative numbers and numbers past the last field select
  // nothing. A string is searched for in the data, and the result runs from the hit to the next
  // '&': "b=" in "a=1&bb=2&c=3" is found at offset 5, the second 'b', and gives "b=2".
  Value selector;
  const char* data;
  const char* expected;
};

TEST(GetFormField, SelectsFieldsByNumberAndByText) {
  const FieldCase cases[] = {
      {IntArg(1), "a=1&bb=2&c=3", "a=1"},
      {IntArg(2), "a=1&bb=2&c=3", "bb=2"},
      {IntArg(3), "a=1&bb=2&c=3", "c=3"},
      {IntArg(4), "a=1&bb=2&c=3", ""},
      {IntArg(0), "a=1", ""},
      {IntArg(-3), "a=1", ""},
      {IntArg(1), "&a=1", "a=1"},          // a separator at the very start does not count
      {IntArg(2), "a=1&&b=2", ""},         // empty field between adjacent separators
      {IntArg(3), "a=1&&b=2", "b=2"},
      {StrArg("b"), "a=1&bb=2&c=3", "bb=2"},
      {StrArg("b="), "a=1&bb=2&c=3", "b=2"},  // the hit inside 'bb=2'
      {StrArg("c="), "a=1&bb=2&c=3", "c=3"},
      {StrArg("zz"), "a=1", ""},
      {StrArg("a"), "", ""},
      {StrArg(""), "a=1&b=2", "a=1"},      // the empty text is found at the start
      {StrArg("&b"), "a=1&b=2", ""},       // a selector beginning with the separator
      {StrArg("=1"), "a=1&b=2", "=1"},     // may hit inside a value
  };
  for (const FieldCase& c : cases) {
    CallResult r = CallHandler(FnGETFORMFIELD, {c.selector, StrArg(c.data)});
    ASSERT_EQ(r.ok, 1) << c.data;
    // Both arguments give way to a single result, even when no field matches: a miss is an empty
    // string with ok 1, not an error.
    EXPECT_EQ(r.depth, 1);
    EXPECT_EQ(r.top.iType, VT_STRING);
    EXPECT_EQ(r.Text(), c.expected) << "selector " << c.selector.iValue << "/'"
                                    << c.selector.cValue.data() << "' in '" << c.data << "'";
  }
}

TEST(GetCookie, UsesSemicolonsAndKeepsTheBlankAfterThem) {
  // Splitting at ';' alone leaves the blank at the front of the second field. Selecting by text
  // starts at the hit instead, so the next call returns no blank.
  EXPECT_EQ(CallHandler(FnGETCOOKIE, {IntArg(2), StrArg("x=1; y=2")}).Text(), " y=2");
  EXPECT_EQ(CallHandler(FnGETCOOKIE, {StrArg("y"), StrArg("x=1; y=2")}).Text(), "y=2");
  // '&' does not separate cookies, so this data is one single field and field 2 does not exist.
  EXPECT_EQ(CallHandler(FnGETCOOKIE, {IntArg(2), StrArg("a=1&b=2")}).Text(), "");
}

TEST(GetFormField, TypeErrors) {
  MessageCapture messages;
  CallResult r = CallHandler(FnGETFORMFIELD, {RealArg(1.5), StrArg("a=1")});
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.depth, 2);  // the stack stays as it was
  EXPECT_TRUE(messages.Has("E301 - GETFORMFIELD() arg 1 must be integer or string")) << messages.All();
  EXPECT_EQ(CallHandler(FnGETCOOKIE, {IntArg(1), IntArg(5)}).ok, 0);
  EXPECT_TRUE(messages.Has("E255 - GETCOOKIE() arg 2 must be string")) << messages.All();
  EXPECT_EQ(CallHandler(FnGETCOOKIE, {RealArg(1.5), StrArg("a=1")}).ok, 0);
  EXPECT_TRUE(messages.Has("E301 - GETCOOKIE() arg 1 must be integer or string"));
  EXPECT_EQ(CallHandler(FnGETFORMFIELD, {IntArg(1), RealArg(1)}).ok, 0);
  EXPECT_TRUE(messages.Has("E255 - GETFORMFIELD() arg 2 must be string"));
  // Empty data is tested first: no selector error then.
  MessageCapture quiet;
  // The selector 1.5 was rejected above with the data "a=1". A second capture is needed here
  // because the first already holds the errors of the earlier calls.
  CallResult empty = CallHandler(FnGETFORMFIELD, {RealArg(1.5), StrArg("")});
  EXPECT_EQ(empty.ok, 1);
  EXPECT_EQ(empty.Text(), "");
  EXPECT_TRUE(quiet.Messages().empty()) << quiet.All();
}

// An argument and the exact text it must give, shared by the decoding, encoding and anchor tables.
struct CodingCase {
  const char* input;
  const char* expected;
};

TEST(FormData, Decodes) {
  // '+' becomes a blank, and '%' with two hex digits of either case becomes that byte. A '%'
  // without two hex digits after it stays as it is. A decoded zero byte ends the text, so "x%00y"
  // gives "x".
  const CodingCase cases[] = {
      {"a+b%20c%", "a b c%"}, {"%zz", "%zz"},  {"100%25", "100%"}, {"%41%2b%0A", "A+\n"},
      {"%4G", "%4G"},         {"x%00y", "x"},  {"%", "%"},         {"%e9", "\xe9"},
      {"", ""},
  };
  for (const CodingCase& c : cases) {
    CallResult r = CallHandler(FnDECODEFORMFIELDDATA, {StrArg(c.input)});
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.Text(), c.expected) << c.input;
  }
}

TEST(FormData, Encodes) {
  // A literal '+' has to become %2B, since a bare '+' stands for a blank and would decode to one.
  // Escapes are written with uppercase hex digits.
  const CodingCase cases[] = {
      {"a b&c=d/e", "a+b%26c%3Dd%2Fe"},
      {"x.y-z_w*v", "x.y-z_w*v"},
      {"me@host", "me@host"},
      {"+\n\xe9~", "%2B%0A%E9%7E"},
      {"", ""},
  };
  for (const CodingCase& c : cases) {
    CallResult r = CallHandler(FnENCODEFORMFIELDDATA, {StrArg(c.input)});
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.Text(), c.expected) << c.input;
  }
}

TEST(FormData, DecodingUndoesEncodingButNotTheReverse) {
  std::string all;
  // Zero is left out because it would end the C string; the other 255 byte values are all covered.
  for (int b = 1; b < 256; ++b) all += char(b);
  // An escape takes three characters, so 255 bytes need at most 765 and the terminator: nothing is
  // cut here.
  char encoded[4 * 256];
  EncodeFormText(all.c_str(), all.size(), encoded, sizeof encoded);
  char decoded[256];
  DecodeFormText(encoded, sizeof encoded, decoded, sizeof decoded);
  EXPECT_EQ(std::string(decoded), all);

  // '%41' decodes to 'A', which encodes as itself.
  std::string back = CallHandler(FnENCODEFORMFIELDDATA,
                                 {StrArg(CallHandler(FnDECODEFORMFIELDDATA, {StrArg("%41+b")}).Text())})
                         .Text();
  EXPECT_EQ(back, "A+b");
  EXPECT_NE(back, "%41+b");
}

TEST(FormData, EncodedResultIsCutAtAWholeEscape) {
  // 1023 '=' would encode to 3069 characters: the result holds 341 whole escapes.
  CallResult r = CallHandler(FnENCODEFORMFIELDDATA, {StrArg(std::string(1023, '='))});
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.Text().size(), 1023u);
  EXPECT_EQ(r.Text().substr(1020), "%3D");
  // One plain character in front moves the limit into the middle of an escape: 1 + 340 * 3 = 1021
  // leaves two of the 1023 characters, and an escape needs three.
  r = CallHandler(FnENCODEFORMFIELDDATA, {StrArg("a" + std::string(1022, '='))});
  EXPECT_EQ(r.Text().size(), 1021u);  // 'a' and 340 escapes; the 341st would not fit
}

TEST(FormData, TypeErrors) {
  MessageCapture messages;
  EXPECT_EQ(CallHandler(FnENCODEFORMFIELDDATA, {IntArg(1)}).ok, 0);
  EXPECT_EQ(CallHandler(FnDECODEFORMFIELDDATA, {RealArg(1)}).ok, 0);
  EXPECT_TRUE(messages.Has("E255 - ENCODEFORMFIELDDATA() arg must be string"));
  EXPECT_TRUE(messages.Has("E255 - DECODEFORMFIELDDATA() arg must be string"));
}

TEST(CreateAnchors, WrapsEveryAddress) {
  // The scheme is matched in either case and stays as written in the href, while the visible text
  // drops it together with its slashes. A blank, ',', '~' or '#' ends an address, but a closing
  // '.' belongs to it. Text outside the addresses is copied unchanged, '<' included.
  const CodingCase cases[] = {
      {"see HTTP://server/a?b=1, or news:group.name",
       "see <a href=\"HTTP://server/a?b=1\">server/a?b=1</a>, or "
       "<a href=\"news:group.name\">group.name</a>"},
      {"no links here", "no links here"},
      {"http://a", "<a href=\"http://a\">a</a>"},
      {"Go to http://x.org/.", "Go to <a href=\"http://x.org/.\">x.org/.</a>"},
      {"file:///c:/doc end", "<a href=\"file:///c:/doc\">c:/doc</a> end"},
      {"mailto:me@x.org~", "<a href=\"mailto:me@x.org\">me@x.org</a>~"},
      {"<https://s/p#frag>", "<<a href=\"https://s/p\">s/p</a>#frag>"},
      {"ftp://a telnet:b gopher://c",
       "<a href=\"ftp://a\">a</a> <a href=\"telnet:b\">b</a> <a href=\"gopher://c\">c</a>"},
  };
  for (const CodingCase& c : cases) {
    CallResult r = CallHandler(FnCREATEANCHORS, {StrArg(c.input)});
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(r.Text(), c.expected) << c.input;
  }
}

TEST(CreateAnchors, LongResultEndsWithAWholeAnchor) {
  // The loop stops at 91 addresses of 11 characters, 1001 in all, which fits as an argument. Each
  // becomes an anchor of 28 characters and a blank, 2639 in all, so the result has to be cut.
  std::string text;
  while (text.size() < 1000) text += "http://h/p ";
  CallResult r = CallHandler(FnCREATEANCHORS, {StrArg(text)});
  ASSERT_EQ(r.ok, 1);
  std::string out = r.Text();
  EXPECT_LE(out.size(), 1023u);
  ASSERT_GE(out.size(), 4u);
  // Plain text after the last anchor may be cut, never an anchor itself.
  size_t lastOpen = out.rfind("<a href=");
  // The search starts at the last opening tag, as the closing tag of an earlier anchor would
  // otherwise satisfy it. With no anchor at all, rfind gives npos and this check fails too.
  EXPECT_NE(out.find("</a>", lastOpen), std::string::npos);
}

TEST(CreateAnchors, TypeError) {
  MessageCapture messages;
  EXPECT_EQ(CallHandler(FnCREATEANCHORS, {IntArg(1)}).ok, 0);
  EXPECT_TRUE(messages.Has("E255 - CREATEANCHORS() arg must be string"));
}

TEST(CreateCookie, BuildsTheHeaderValue) {
  EXPECT_EQ(CallHandler(FnCREATECOOKIE, {StrArg("a"), StrArg(""), StrArg(""), StrArg(""), IntArg(0)}).Text(), "");
  EXPECT_EQ(CallHandler(FnCREATECOOKIE, {StrArg(""), StrArg("b"), StrArg("d"), StrArg("/"), IntArg(0)}).Text(), "");
  EXPECT_EQ(CallHandler(FnCREATECOOKIE, {StrArg("ab"), StrArg(""), StrArg("intranet"), StrArg(""), IntArg(0)}).Text(),
            "ab=; domain=intranet");
  // The arguments are name, value, domain, path and lifetime in seconds. A lifetime of 0 adds no
  // expires attribute.
  EXPECT_EQ(CallHandler(FnCREATECOOKIE, {StrArg("id"), StrArg("42"), StrArg("x.org"), StrArg("/"), IntArg(0)}).Text(),
            "id=42; domain=x.org; path=/");
}

}  // namespace

namespace {

// The expiry text for now + seconds, as the cookie writes it.
std::string ExpiryIn(int32_t seconds) {
  char text[64];
  // The seconds are widened before the multiplication: 3600 seconds are 36,000,000,000 units of
  // 100 ns, far beyond 32 bits.
  std::tm t = MakeBrokenDownTime(
      FileTimeToUtc(CurrentFileTime() + int64_t(seconds) * FILETIME_UNITS_PER_SECOND));
  FormatDateTime(text, sizeof text, "; expires=%a, %d-%b-%y %H:%M:%S GMT", t);
  return text;
}

TEST(CreateCookie, ExpiryIsInUtcWithEnglishNames) {
  // A negative lifetime is not treated like 0: it writes a date in the past, which makes a browser
  // drop the cookie.
  for (int32_t expires : {3600, -86400}) {
    std::string before = ExpiryIn(expires);
    std::string cookie = CallHandler(FnCREATECOOKIE, {StrArg("id"), StrArg("42"), StrArg(""),
                                                      StrArg("/"), IntArg(expires)})
                             .Text();
    std::string after = ExpiryIn(expires);
    // The handler reads the clock itself, and the second may change during the call, so the expiry
    // text taken before or the one taken after has to match.
    EXPECT_TRUE(cookie == "id=42; path=/" + before || cookie == "id=42; path=/" + after)
        << cookie << " vs " << before;
  }
}

TEST(CreateCookie, AttributesThatDoNotFitAreLeftOutWhole) {
  // "id=42; domain=" and 1000 characters make 1014. The path attribute would add 107 and pass the
  // limit of 1023, so it is dropped entirely; a shortened path would name a different scope.
  std::string domain(1000, 'd');
  std::string cookie = CallHandler(FnCREATECOOKIE, {StrArg("id"), StrArg("42"), StrArg(domain),
                                                    StrArg(std::string(100, 'p')), IntArg(0)})
                           .Text();
  EXPECT_EQ(cookie, "id=42; domain=" + domain);
}

TEST(CreateCookie, TypeErrors) {
  MessageCapture messages;
  for (int k = 1; k <= 5; ++k) {
    // Built anew in each turn, so that the wrong argument of the previous turn does not remain and
    // exactly one is bad.
    Value args[5] = {StrArg("a"), StrArg("b"), StrArg(""), StrArg(""), IntArg(0)};
    // The lifetime is the one integer argument, so its wrong type is a string; even "0" is not
    // converted.
    args[k - 1] = k == 5 ? StrArg("0") : IntArg(1);
    CallResult r = CallHandler(FnCREATECOOKIE, {args[0], args[1], args[2], args[3], args[4]});
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.depth, 5);
    std::string expected = "E255 - CREATECOOKIE() arg " + std::to_string(k) +
                           (k == 5 ? " must be integer" : " must be string");
    // The capture spans all turns, but the texts differ in the argument number, so an earlier
    // turn's message cannot satisfy a later check.
    EXPECT_TRUE(messages.Has(expected)) << expected << "\n" << messages.All();
  }
}

}  // namespace
