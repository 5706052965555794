#pragma once
// A page visit driven step by step: a fake server with request variables, a page in a
// scratch directory with its side files, and the expansion steps that build the tags.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "expander/expansion_steps.h"
#include "support/test_support.h"

// The server side of one request: GetServerVariable answers from vars.
struct FakeServer {
  HTTP_FILTER_CONTEXT pfc{};
  std::map<std::string, std::string> vars;
  std::string lastAsked;  // name of the variable asked for last
  std::vector<void*> blocks;  // AllocMem blocks, freed with the server
  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
};

// Settings as a fresh installation has them (what the tests rely on).
void UseDefaultSettings();

class Visit {
 public:
  Visit(const ScratchDir& dir, FakeServer* server, const std::string& page = "page.htm");
  PageContext& page() { return *page_; }
  // Step 9: every table-building step in order.
  void BuildTags();
  // Step 11 for a small text: tags between the page's delimiters resolved.
  std::string Substitute(const std::string& text);
  // Step 12 and step 15.
  void Record();
  std::string Tag(const std::string& key);  // value of a table entry, "<none>" if absent

 private:
  std::unique_ptr<PageContext> page_;
  std::string pagePath_, ini_, log_, err_;
  char pathBuffer_[PATH_SIZE] = {};
};
