#pragma once
// The collected access-log text of one visit (see access_log.h).
#include <string>
#include <string_view>

class AccessLog {
 public:
  // Appends "name=value\r\n" with CR and LF in name and value replaced by spaces.
  void AppendField(std::string_view name, std::string_view value) {
    AppendClean(name);
    pending_ += '=';
    AppendClean(value);
    pending_ += "\r\n";
  }
  void AppendRaw(std::string_view text) { pending_ += text; }
  const std::string& Pending() const { return pending_; }

 private:
  void AppendClean(std::string_view text) {
    for (char c : text) pending_ += (c == '\r' || c == '\n') ? ' ' : c;
  }
  std::string pending_;
};
