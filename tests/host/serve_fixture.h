#pragma once
// Starts `quivex serve` on a free loopback port over a scratch document root, and speaks
// to it with curl.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

struct CurlResult {
  int status = 0;       // HTTP status of the last response, 0 when there was none
  std::string headers;  // header blocks as received
  std::string body;
};

class ServeTest : public ::testing::Test {
 protected:
  void TearDown() override { StopServer(); }

  // Starts the server over root() with the given extra options; fails the test when it
  // does not come up within a few seconds.
  void StartServer(const std::string& options = "");
  // SIGTERM, then waits for the process to end. Returns true when it ended by itself.
  bool StopServer();

  std::string root() const { return dir_ / "root"; }
  std::string Url(const std::string& path) const;
  std::string Port() const { return port_; }
  // Runs curl with these arguments (URLs included) and collects the last response.
  CurlResult Curl(const std::string& args);
  // Runs a shell command, gives its standard output.
  std::string Shell(const std::string& command);
  std::string ServerOutput() const { return ReadFile(dir_ / "serve.out"); }

  ScratchDir dir_;

 private:
  std::string port_;
  std::string pid_;
};

// Shell-quotes text in single quotes.
std::string Quote(const std::string& text);
// Extracts a header's value from a header block ("" when absent).
std::string HeaderValue(const std::string& headers, const std::string& name);
