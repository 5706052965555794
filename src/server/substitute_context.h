#pragma once
// The filter context that the extension builds for Quivexpand, so that the expander treats
// both callers alike. Its AllocMem takes blocks from the process heap; the context frees
// every block it handed out when it goes away.
#include <array>

#include "platform/isapi.h"

class SubstituteFilterContext {
 public:
  SubstituteFilterContext();
  ~SubstituteFilterContext();
  SubstituteFilterContext(const SubstituteFilterContext&) = delete;
  SubstituteFilterContext& operator=(const SubstituteFilterContext&) = delete;

  HTTP_FILTER_CONTEXT* get() { return &context_; }
  // The expanded text that Quivexpand left, or null.
  const char* Text() const { return static_cast<const char*>(context_.pFilterContext); }

 private:
  static void* AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD reserved);

  static constexpr int MAX_BLOCKS = 8;  // an expansion keeps one; a few more are spare
  HTTP_FILTER_CONTEXT context_;         // first member: AllocMem finds the owner from it
  std::array<void*, MAX_BLOCKS> blocks_{};
  int blockCount_ = 0;
};
