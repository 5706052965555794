// ADDR2S and S2ADDR with integer, dotted and invalid masks.
#include <gtest/gtest.h>

#include "call_handler.h"
#include "support/test_support.h"

namespace {

// 1.2.3.4 in the sockets layout: the first number is the least significant byte.
constexpr int32_t k1234 = 0x04030201;

TEST(Addresses, TextToAddressUnderAMask) {
  EXPECT_EQ(CallHandler(FnS2ADDR, {StrArg("1.2.3.4"), IntArg(-1)}).top.iValue, k1234);
  // 255 keeps the least significant byte, which holds the first number: 0x04030201 & 0xff = 1.
  EXPECT_EQ(CallHandler(FnS2ADDR, {StrArg("1.2.3.4"), IntArg(255)}).top.iValue, 1);
  EXPECT_EQ(CallHandler(FnS2ADDR, {StrArg("1.2.3.4"), StrArg("255.255.0.0")}).top.iValue,
            0x0201);
  EXPECT_EQ(CallHandler(FnS2ADDR, {StrArg("bad"), IntArg(-1)}).top.iValue, -1);
  // The same result as for text that is no address; a caller cannot tell the two apart by the
  // value.
  EXPECT_EQ(CallHandler(FnS2ADDR, {StrArg("255.255.255.255"), IntArg(-1)}).top.iValue, -1);
  // Hexadecimal and shortened forms are accepted: the last number fills the remaining bytes, which
  // makes this 127.0.0.1.
  EXPECT_EQ(CallHandler(FnS2ADDR, {StrArg("0x7f.1"), IntArg(-1)}).top.iValue, 0x0100007f);
  CallResult r = CallHandler(FnS2ADDR, {StrArg("10.0.0.1"), IntArg(-1)});
  EXPECT_EQ(r.ok, 1);
  // Both arguments are replaced by the one result.
  EXPECT_EQ(r.depth, 1);
  EXPECT_EQ(r.top.iType, VT_INT);
}

TEST(Addresses, AddressToText) {
  int32_t ten = CallHandler(FnS2ADDR, {StrArg("10.1.2.3"), IntArg(-1)}).top.iValue;
  EXPECT_EQ(CallHandler(FnADDR2S, {IntArg(ten), StrArg("255.255.0.0")}).Text(), "10.1.0.0");
  EXPECT_EQ(CallHandler(FnADDR2S, {IntArg(k1234), IntArg(-1)}).Text(), "1.2.3.4");
  // Keeps the first and third bytes, 01 and 03.
  EXPECT_EQ(CallHandler(FnADDR2S, {IntArg(k1234), IntArg(0x00ff00ff)}).Text(), "1.0.3.0");
  CallResult zero = CallHandler(FnADDR2S, {IntArg(0), IntArg(0)});
  EXPECT_EQ(zero.top.iType, VT_STRING);
  EXPECT_EQ(zero.Text(), "0.0.0.0");
}

TEST(Addresses, OtherMaskTypesKeepEveryBitWithWarning158) {
  MessageCapture messages;
  CallResult r = CallHandler(FnADDR2S, {IntArg(-1), RealArg(1.5)});
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.Text(), "255.255.255.255");
  EXPECT_TRUE(messages.Has(
      "W158 - Address mask must be int or string. Defaulted to 255.255.255.255"))
      << messages.All();
  MessageCapture again;
  // The real 0 is not converted to an empty mask; the whole address comes back.
  EXPECT_EQ(CallHandler(FnS2ADDR, {StrArg("1.2.3.4"), RealArg(0)}).top.iValue, k1234);
  EXPECT_TRUE(again.HasId("W158"));
}

TEST(Addresses, TypeErrors) {
  MessageCapture messages;
  CallResult r = CallHandler(FnADDR2S, {StrArg("1.2.3.4"), IntArg(-1)});
  EXPECT_EQ(r.ok, 0);
  // A failed call leaves both arguments on the stack.
  EXPECT_EQ(r.depth, 2);
  EXPECT_EQ(CallHandler(FnS2ADDR, {IntArg(1), IntArg(-1)}).ok, 0);
  EXPECT_TRUE(messages.Has("E255 - ADDR2S arg 1 must be integer")) << messages.All();
  EXPECT_TRUE(messages.Has("E255 - S2ADDR arg 1 must be string"));
  EXPECT_FALSE(messages.HasId("W158"));  // the mask is read only after the type test
}

}  // namespace
