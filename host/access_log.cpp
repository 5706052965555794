#include "access_log.h"

#include <ctime>
#include <mutex>
#include <string>

#include "http_dates.h"
#include "system.h"

namespace {
std::mutex g_logMutex;

// A request line may hold anything the client sent: quotes and control bytes are
// escaped so that one request is always one line.
void AppendEscaped(std::string* out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    if (c < 32 || c == '"' || c == '\\' || c >= 127) {
      *out += "\\x";
      *out += hex[c >> 4];
      *out += hex[c & 15];
    } else {
      *out += char(c);
    }
  }
}
}  // namespace

void WriteAccessLogLine(std::string_view remoteAddr, std::string_view method,
                        std::string_view target, std::string_view protocol, int status,
                        uint64_t bytes) {
  std::string line(remoteAddr);
  line += " - - [";
  line += CommonLogDate(std::time(nullptr));
  line += "] \"";
  AppendEscaped(&line, method);
  line += ' ';
  AppendEscaped(&line, target);
  line += ' ';
  AppendEscaped(&line, protocol);
  line += "\" ";
  line += std::to_string(status);
  line += ' ';
  line += bytes ? std::to_string(bytes) : "-";
  line += '\n';
  std::lock_guard<std::mutex> lock(g_logMutex);
  WriteStandardOutput(line.data(), line.size());
}
