// Environment-reference expansion.
#include "platform/env.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/text.h"

// Writes into a fixed buffer, cutting at cap - 1 and keeping it terminated.
namespace {
class Output {
 public:
  Output(char* dst, size_t cap) : dst_(dst), cap_(cap) {
    if (cap_) dst_[0] = '\0';
  }
  void Put(std::string_view s) {
    if (cap_ == 0) return;
    size_t room = cap_ - 1 - used_;
    size_t n = s.size() < room ? s.size() : room;
    std::memcpy(dst_ + used_, s.data(), n);
    used_ += n;
    dst_[used_] = '\0';
  }
  bool Full() const { return cap_ == 0 || used_ == cap_ - 1; }
  size_t Length() const { return used_; }

 private:
  char* dst_;
  size_t cap_;
  size_t used_ = 0;
};
}  // namespace

size_t ExpandEnvironmentRefs(const char* src, char* dst, size_t cap) {
  Output out(dst, cap);
  if (!src) return 0;
  std::string_view rest(src);
  while (!rest.empty() && !out.Full()) {
    size_t open = rest.find('%');
    if (open == std::string_view::npos) {
      out.Put(rest);
      break;
    }
    out.Put(rest.substr(0, open));
    rest.remove_prefix(open);  // rest starts with '%'
    size_t close = rest.find('%', 1);
    char name[256];
    const char* value = nullptr;
    if (close != std::string_view::npos && close > 1 && close - 1 < sizeof name) {
      CopyText(name, sizeof name, rest.substr(1, close - 1));
      value = getenv(name);
    }
    if (value) {
      out.Put(value);
      rest.remove_prefix(close + 1);
    } else {
      // Not a known reference: the '%' stays as written, and the next '%' may still
      // open one ("100% of %HOME%").
      out.Put("%");
      rest.remove_prefix(1);
    }
  }
  return out.Length();
}
