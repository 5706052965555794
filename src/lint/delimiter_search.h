#pragma once
// FindDelimiter for the checker, which asks for the next command start or end from places
// that mostly move forward through the text: the last search is remembered, so that a
// text without the delimiter (a page of nothing but '{') is not read to its end from each
// place again, and a search from before the last one reads only the stretch up to it.
#include "script/exec_context.h"

class DelimiterSearch {
 public:
  DelimiterSearch(const ExecContext& context, const char* delimiter, int length)
      : context_(context), delimiter_(delimiter), length_(length) {}

  // FindDelimiter(from, context, delimiter, length): the first occurrence at or after
  // from, before the end of the whole text, or null.
  const char* From(const char* from);

 private:
  const ExecContext& context_;
  const char* const delimiter_;
  const int length_;
  const char* asked_ = nullptr;  // where the last search started (null: none yet)
  const char* found_ = nullptr;  // what it found: the first occurrence from asked_ on
};
