#pragma once
// A real Apache httpd of the test's own with mod_quivex: its configuration, logs, pid
// file and document root in a scratch directory, listening on a free loopback port,
// started in the foreground and stopped by its pid. Nothing of the system's Apache
// configuration is read and no system service is touched.
#include <gtest/gtest.h>

#include <string>

#include <sys/types.h>

#include "support/test_support.h"

// Set by the build when mod_quivex is built (see tests/CMakeLists.txt).
#ifndef QUIVEX_APACHE_BINARY
#define QUIVEX_APACHE_BINARY ""
#endif
#ifndef QUIVEX_APACHE_MODULES
#define QUIVEX_APACHE_MODULES ""
#endif
#ifndef QUIVEX_SANITIZER_RUNTIME
#define QUIVEX_SANITIZER_RUNTIME ""
#endif

struct HttpAnswer {
  int status = 0;       // of the last response; 0 when there was none
  std::string headers;  // the header blocks as received
  std::string body;
};

class ApacheTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts Apache with this MPM (event, worker, prefork) and more configuration lines.
  // Fails the test when it does not answer within a few seconds.
  void StartApache(const std::string& mpm, const std::string& moreConfig = "");
  void StopApache();

  // Writes the registry that the library reads, with these product values
  // ("name"=value lines); TempDir is tmpDir(). Call before StartApache.
  void WriteRegistry(const std::string& productValues);

  std::string root() const { return dir_ / "www"; }
  std::string tmpDir() const { return dir_ / "tmp"; }
  std::string Url(const std::string& path) const;
  int port() const { return port_; }
  std::string ErrorLog() const { return ReadFile(dir_ / "error.log"); }

  // Writes a file below root() (directories made) that Apache's user may write.
  void Put(const std::string& relative, const std::string& content);
  // Hands everything in the scratch directory to Apache's user.
  void HandToServerUser();

  // Sends bytes on a new connection and reads until Apache closes it (or 10 s pass).
  std::string Exchange(const std::string& bytes);
  // curl with these arguments; the last response.
  HttpAnswer Curl(const std::string& args);
  std::string Shell(const std::string& command);

  ScratchDir dir_;

 private:
  uid_t serverUid_ = 0;
  gid_t serverGid_ = 0;
  std::string userLines_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The environment Apache runs with, as NAME=value words for a shell command: under the
// sanitizers the instrumented module needs their runtime loaded first.
std::string ApacheEnvironment();

// Why this machine cannot run the tests ("" when it can): apache2 or mod_quivex missing.
std::string WhyApacheCannotRun();

std::string Quote(const std::string& text);
// A header's value from header blocks, the last block's ("" when absent).
std::string HeaderValue(const std::string& headers, const std::string& name);
