#pragma once
// The collected access-log text of one visit (see access_log.h), and the open log file it
// goes to when the expansion ends.
#include <string>
#include <string_view>

#include "platform/files.h"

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

  // The page's .log file, open from the visit's record to the end of the expansion.
  File& file() { return file_; }

 private:
  void AppendClean(std::string_view text) {
    for (char c : text) pending_ += (c == '\r' || c == '\n') ? ' ' : c;
  }
  std::string pending_;
  File file_;
};
