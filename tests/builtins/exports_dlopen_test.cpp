// The two form-encoding functions as another module of the web server sees them: loaded
// from libquivex.so by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "support/test_support.h"

namespace {

using FormFunction = int (*)(char*, const char*, unsigned int);

class ExportedFormFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading runs the library's load step, which reads (and may create) the registry.
    setenv("QUIVEX_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    module_ = dlopen(QUIVEX_BIN_DIR "/libquivex.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    decode_ = reinterpret_cast<FormFunction>(dlsym(module_, "DecodeFormFieldData"));
    encode_ = reinterpret_cast<FormFunction>(dlsym(module_, "EncodeFormFieldData"));
    ASSERT_NE(decode_, nullptr);
    ASSERT_NE(encode_, nullptr);
  }
  void TearDown() override {
    if (module_) dlclose(module_);
  }
  std::string Call(FormFunction f, const char* input, unsigned limit) {
    std::string out(3 * std::strlen(input) + 1, 'X');
    EXPECT_EQ(f(out.data(), input, limit), 0);
    return std::string(out.c_str());
  }

  ScratchDir dir_;
  void* module_ = nullptr;
  FormFunction decode_ = nullptr;
  FormFunction encode_ = nullptr;
};

TEST_F(ExportedFormFunctions, EncodeAndDecode) {
  EXPECT_EQ(Call(encode_, "a b&c=d/e", 1024), "a+b%26c%3Dd%2Fe");
  EXPECT_EQ(Call(decode_, "a+b%20c%", 1024), "a b c%");
  EXPECT_EQ(Call(decode_, Call(encode_, "x=\xe9 & y", 100).c_str(), 100), "x=\xe9 & y");
}

TEST_F(ExportedFormFunctions, InputLimit) {
  // A token begun before the limit is decoded whole.
  EXPECT_EQ(Call(decode_, "ab%41cd", 3), "abA");
  EXPECT_EQ(Call(decode_, "ab%41cd", 2), "ab");
  EXPECT_EQ(Call(encode_, "a b c", 3), "a+b");
  // An empty input or a limit of 0 leaves the output empty.
  EXPECT_EQ(Call(encode_, "abc", 0), "");
  EXPECT_EQ(Call(decode_, "abc", 0), "");
  EXPECT_EQ(Call(decode_, "", 10), "");
}

TEST_F(ExportedFormFunctions, OutputFitsTheRoomTheCallerGives) {
  // Encoding: three times the processed input plus the NUL, not one byte more.
  std::string input(300, '&');
  std::string out(900 + 1 + 16, '#');
  encode_(out.data(), input.c_str(), 1000);
  EXPECT_EQ(std::strlen(out.c_str()), 900u);
  EXPECT_EQ(out.substr(901), std::string(16, '#'));
}

}  // namespace
