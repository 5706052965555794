// URL paths mapped onto a document root that holds links leading in and out of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "url_mapping.h"

namespace {

// The root holds one link to a directory outside, one that stays inside and one without a target,
// so each test can compare paths that look alike but end in different places.
class UrlMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir_ / "root/sub");
    fs::create_directories(dir_ / "outside/dir");
    WriteFile(dir_ / "root/page.htm", "page");
    WriteFile(dir_ / "outside/secret.htm", "secret");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "root/out");
    fs::create_directory_symlink(dir_ / "root/sub", dir_ / "root/in");
    // The target does not exist and would lie outside the root, hence Forbidden and not Missing in
    // the table.
    fs::create_symlink(dir_ / "nowhere", dir_ / "root/dangling");
    // Taken only once the directory exists; an empty result ends the setup.
    root_ = RealDirectory(dir_ / "root");
    ASSERT_FALSE(root_.empty());
  }

  ScratchDir dir_;
  std::string root_;
};

TEST_F(UrlMapping, WhatLiesOutsideTheRootIsForbiddenWhereverTheLinkSits) {
  // Behind /out, existing and absent names get the same Forbidden, so the answer does not tell
  // which of them exist.
  const struct {
    const char* url;
    MapResult expected;
  } cases[] = {
      {"/page.htm", MapResult::File},
      {"/sub", MapResult::Directory},
      {"/missing.htm", MapResult::Missing},
      {"/sub/missing/deeper.htm", MapResult::Missing},
      {"/in/missing/deeper.htm", MapResult::Missing},   // a link that stays inside
      {"/page.htm/below", MapResult::Missing},
      {"/out/secret.htm", MapResult::Forbidden},
      {"/out/missing.htm", MapResult::Forbidden},
      {"/out/missing/deeper.htm", MapResult::Forbidden},  // no directory to check the link by
      {"/out/dir/missing/deeper.htm", MapResult::Forbidden},
      {"/dangling", MapResult::Forbidden},
      {"/dangling/below.htm", MapResult::Forbidden},
      {"relative", MapResult::BadRequest},
  };
  for (const auto& c : cases) {
    std::string physical;
    EXPECT_EQ(MapToRoot(root_, c.url, &physical), c.expected) << c.url;
    if (c.expected != MapResult::BadRequest) {
      // The path is the root plus the URL with links left unresolved, even for a forbidden one:
      // /out/secret.htm gives root_/out/secret.htm.
      EXPECT_EQ(physical, root_ + c.url) << c.url;
    }
  }
}

}  // namespace
