// Page bytes (and an optional .ini) through Quivexpand in filter mode, with a filter
// context whose server variables are fixed and whose AllocMem blocks are freed after
// each run.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_env.h"
#include "harnesses.h"
#include "platform/ini.h"
#include "script_fixture.h"
#include "server/exports.h"

namespace {

struct FuzzConnection {
  HTTP_FILTER_CONTEXT pfc{};
  std::vector<std::unique_ptr<char[]>> blocks;
};

BOOL FuzzServerVariable(HTTP_FILTER_CONTEXT*, LPSTR name, LPVOID buffer, LPDWORD size) {
  static constexpr std::pair<std::string_view, std::string_view> kVariables[] = {
      {"REMOTE_ADDR", "192.0.2.7"},     {"REMOTE_HOST", "192.0.2.7"},
      {"HTTP_USER_AGENT", "fuzz/1.0"},  {"HTTP_REFERER", "http://example.org/<a>"},
      {"HTTP_COOKIE", "a=1; b=2"},      {"SERVER_NAME", "localhost"},
      {"QUERY_STRING", "x=1&y=%41"},    {"REQUEST_METHOD", "GET"},
  };
  for (const auto& [known, value] : kVariables) {
    if (known != name) continue;
    if (*size < value.size() + 1) {
      *size = static_cast<DWORD>(value.size() + 1);
      return 0;
    }
    std::memcpy(buffer, value.data(), value.size());
    static_cast<char*>(buffer)[value.size()] = '\0';
    *size = static_cast<DWORD>(value.size() + 1);
    return 1;
  }
  return 0;
}

// Loops nest and each level has the page's loop budget (iMaxLoop of its .ini, else the
// setting, 64; a negative one is none): pages that could run more passes than a fuzz run
// affords are skipped. Every ENDWHILE also holds a WHILE.
bool LoopsTooLong(std::string_view page, const std::string& iniPath) {
  constexpr double kMaxPasses = 5000;
  int loops = CountNoCase(page, "WHILE") - CountNoCase(page, "ENDWHILE") +
              CountNoCase(page, "REPEAT") + CountNoCase(page, "CALL");
  if (loops == 0) return false;
  int limit = IniReadInt("Exec", "iMaxLoop", 64, iniPath.c_str());
  if (limit < 0) return true;
  double passes = 1;
  for (int i = 0; i < loops && passes <= kMaxPasses; ++i) passes *= double(std::max(limit, 64)) + 1;
  return passes > kMaxPasses;
}

void* FuzzAllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  auto* connection = static_cast<FuzzConnection*>(pfc->ServerContext);
  connection->blocks.emplace_back(new char[size]);
  return connection->blocks.back().get();
}

}  // namespace

int FuzzExpandPage(const uint8_t* data, size_t size) {
  static constexpr std::string_view kIniMarker = "\n[==ini==]\n";
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t marker = input.find(kIniMarker);
  std::string_view page = input.substr(0, marker);

  std::string pagePath = WriteFuzzFile("page.htm", page.data(), page.size());
  std::string iniPath = FuzzScratchDir() + "/page.ini";
  if (marker != std::string_view::npos) {
    std::string_view ini = input.substr(marker + kIniMarker.size());
    WriteFuzzFile("page.ini", ini.data(), ini.size());
  } else {
    std::remove(iniPath.c_str());
  }
  if (LoopsTooLong(page, iniPath)) return 0;
  std::string logPath = FuzzScratchDir() + "/page.log";
  std::string errPath = FuzzScratchDir() + "/page.err";

  FuzzConnection connection;
  connection.pfc.cbSize = sizeof(HTTP_FILTER_CONTEXT);
  connection.pfc.Revision = QUIVEX_FILTER_REVISION;
  connection.pfc.ServerContext = &connection;
  connection.pfc.GetServerVariable = FuzzServerVariable;
  connection.pfc.AllocMem = FuzzAllocMem;

  char pageBuffer[256] = {};
  std::strncpy(pageBuffer, pagePath.c_str(), sizeof pageBuffer - 1);
  char iniBuffer[256] = {}, logBuffer[256] = {}, errBuffer[256] = {};
  std::strncpy(iniBuffer, iniPath.c_str(), sizeof iniBuffer - 1);
  std::strncpy(logBuffer, logPath.c_str(), sizeof logBuffer - 1);
  std::strncpy(errBuffer, errPath.c_str(), sizeof errBuffer - 1);
  Quivexpand(nullptr, &connection.pfc, pageBuffer, iniBuffer, logBuffer, errBuffer);

  // The result, when there is one, is a terminated text inside a block of this request.
  if (connection.pfc.pFilterContext) {
    volatile size_t length = std::strlen(static_cast<const char*>(connection.pfc.pFilterContext));
    (void)length;
  }
  // The access log and error file grow with every run: keep them small.
  std::remove(logPath.c_str());
  std::remove(errPath.c_str());
  return 0;
}
