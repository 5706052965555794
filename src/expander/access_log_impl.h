#pragma once
// The access log of one visit (see access_log.h): the open log file, the record this visit
// wrote into it and where that record ended, and the LOG lines of its script, collected
// until the expansion ends.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"

// Appends "name=value\r\n" to out with CR and LF in name and value replaced by spaces, so
// that no value can add a line, a key or a record.
inline void AppendLogField(std::string* out, std::string_view name, std::string_view value) {
  auto clean = [out](std::string_view text) {
    for (char c : text) *out += (c == '\r' || c == '\n') ? ' ' : c;
  };
  clean(name);
  *out += '=';
  clean(value);
  *out += "\r\n";
}

class AccessLog {
 public:
  // A LOG line of the script.
  void AppendField(std::string_view name, std::string_view value) {
    AppendLogField(&pending_, name, value);
  }
  const std::string& Pending() const { return pending_; }

  // The page's .log file, open from the visit's record to the end of the expansion.
  File& file() { return file_; }

  // The record this visit wrote, and the file offset just after it; an empty record when
  // the visit wrote none (not counted, or the write failed).
  void SetRecord(std::string record, uint64_t end) {
    record_ = std::move(record);
    recordEnd_ = end;
  }
  const std::string& Record() const { return record_; }
  uint64_t RecordEnd() const { return recordEnd_; }

 private:
  std::string pending_;
  std::string record_;
  uint64_t recordEnd_ = 0;
  File file_;
};
