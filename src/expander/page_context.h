#pragma once
// PageContext: all state of one page expansion. It lives for one Quivexpand call; nothing
// in it survives the call except the result block handed to the caller.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "expander/access_log_impl.h"
#include "expander/graph_counter.h"
#include "expander/header_list.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/isapi.h"
#include "server/report.h"

constexpr int PATH_SIZE = 256;          // path buffers: 255 characters and the NUL
constexpr int MAX_TAGS = 63;
constexpr int TAG_NAME_SIZE = 34;       // "%" + a name of up to 31 characters + "%", NUL
constexpr int TAG_VALUE_SIZE = 2048;    // 2047 characters and the NUL
constexpr int MAX_TAG_NAME = 31;        // longest name between the delimiters

struct TagEntry {
  std::array<char, TAG_NAME_SIZE> name;   // with "%" around it, whatever the delimiters
  std::array<char, TAG_VALUE_SIZE> value;
  // A server-variable entry not fetched yet: value is filled from this variable (or
  // pendingDefault) the first time TagValue reads the entry. Null once value holds it.
  const char* pendingVariable;
  const char* pendingDefault;
};

struct TagTable {
  int32_t iCount = 0;  // entries 1..iCount live in entries[0..iCount-1]
  std::array<TagEntry, MAX_TAGS> entries;  // not initialised past iCount (Quivexpand
                                           // does not zero-fill them per request)
};

struct PageContext {
  // Caller's handles.
  EXTENSION_CONTROL_BLOCK* pECB = nullptr;  // null in filter mode
  HTTP_FILTER_CONTEXT* pfc = nullptr;       // never null (the extension passes a substitute)
  bool bFilterMode = true;

  // Paths. pPagePath is the caller's 256-byte buffer (in and out).
  char* pPagePath = nullptr;
  std::array<char, PATH_SIZE> cRequestedPath{};
  const char* pIniPath = nullptr;
  const char* pLogPath = nullptr;
  const char* pErrPath = nullptr;
  const char* pErrFileInUse = nullptr;  // pErrPath, or null when the page switches it off

  // Page text: file size + 8192 bytes, zero-filled, so always NUL-terminated.
  char* pPageText = nullptr;
  size_t pageBufferSize = 0;
  uint32_t pageFileSize = 0;
  int64_t pageLastWriteTime = 0;  // file-time scale
  bool bRealPage = true;          // false when a fallback page is served

  // The current local time, taken once per expansion.
  SystemTime now{};
  std::tm tmNow{};

  // Option flags of the control tag.
  bool bControlApplied = false;  // step 8 done: the page is to be expanded
  bool bExecute = true;
  bool bWriteConfig = true;
  bool bWriteLog = true;
  bool bJustCount = false;
  bool bUserTags = true;
  bool bRandomTags = true;

  // Page configuration (the .ini next to the page, read once per expansion).
  IniSnapshot config;
  std::array<char, 16> cTagStart{};
  std::array<char, 16> cTagEnd{};
  int iTagStartLen = 0;
  int iTagEndLen = 0;
  int iMaxLogFileSize = 0;  // kilobytes; 0 no limit
  std::array<char, 128> cDateFormat{};
  std::array<char, 128> cTimeFormat{};
  std::array<char, 128> cIgnoreAddress{};
  int32_t iDigitCnt = 0;
  DigitImages digits{};
  // Script run settings from [Exec], with the CmdStart, CmdEnd and MaxLoop settings as
  // defaults; step 13 copies them into the ExecContext.
  std::array<char, 16> cCmdStart{};
  std::array<char, 16> cCmdEnd{};
  int iCmdStartLen = 0;
  int iCmdEndLen = 0;
  int32_t iMaxLoop = 0;
  int32_t iMaxScriptSeconds = 0;  // [Exec] iMaxScriptSeconds: lowers MaxScriptSeconds only

  // Counting.
  bool bCount = true;
  int32_t iLastCnt = 0;
  int32_t iCnt = 0;  // current count: also the error file's section of this visit
  std::array<char, 16> cCnt{};
  std::array<char, 128> cLogStartDate{};
  // Held from the counter read of a counted visit to its log record (after the last-access
  // write), so that concurrent visits of the page never lose or repeat a count and their
  // records reach the log in count order.
  std::unique_ptr<IniTransaction> counterLock;

  // Access fields of the current request.
  std::array<char, 128> cDate{};
  std::array<char, 128> cTime{};
  std::array<char, 128> cClientAddress{};
  std::array<char, 128> cClientHost{};
  std::array<char, 256> cBrowser{};
  std::array<char, 256> cReferer{};
  std::array<char, 2048> cCookie{};

  TagTable tags;
  HeaderList headers;

  // Output buffer: the tag-expanded text (same size as the page buffer, may grow), always
  // NUL-terminated at outputLength. When the page is executed it is process memory from
  // std::malloc/std::realloc (bOutputFromAllocMem false) and whoever releases it uses
  // std::free (ReleaseOutputBuffer, expander/output_buffer.h); otherwise it comes from
  // pfc->AllocMem and the server frees it.
  char* pOutput = nullptr;
  size_t outputSize = 0;
  size_t outputLength = 0;
  bool bOutputFromAllocMem = false;
  bool bOutputCut = false;  // a growth failed (207) or the output limit was reached (209):
                            // the rest of the output was cut

  // Access log of this visit: open from its record (step 12) to the end (step 15).
  bool bLogOpen = false;
  bool bZap = false;
  AccessLog log;

  // Messages of this expansion: page path, error file in use, access counter.
  ReportContext Where() const {
    return ReportContext{pPagePath, pErrFileInUse, iCnt, nullptr, iMaxLogFileSize};
  }
};
