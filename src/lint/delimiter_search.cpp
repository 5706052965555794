#include "lint/delimiter_search.h"

#include <string_view>

#include "script/statement.h"

const char* DelimiterSearch::From(const char* from) {
  if (from >= context_.pTextEnd || length_ <= 0) return nullptr;
  if (asked_ && from >= asked_ && (!found_ || from <= found_)) return found_;
  const char* found = nullptr;
  if (asked_ && from < asked_) {
    // An occurrence that starts before asked_ lies in from..asked_ + length - 1; without
    // one, the first from here on is the one found from asked_.
    const char* stop = asked_ + (length_ - 1);
    if (stop > context_.pTextEnd) stop = context_.pTextEnd;
    const std::string_view stretch(from, size_t(stop - from));
    const size_t at = stretch.find(std::string_view(delimiter_, size_t(length_)));
    found = at == std::string_view::npos ? found_ : from + at;
  } else {
    found = FindDelimiter(from, context_, delimiter_, length_);
  }
  asked_ = from;
  found_ = found;
  return found;
}
