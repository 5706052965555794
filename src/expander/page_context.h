#pragma once
// PageContext: all state of one page expansion. It lives for one Quivexpand call; nothing
// in it survives the call except the result block handed to the caller.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "core/graph_counter.h"
#include "core/random.h"
#include "core/report.h"
#include "core/side_paths.h"
#include "expander/access_log.h"
#include "expander/header_list.h"
#include "expander/output_buffer.h"
#include "expander/page_positions.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/isapi.h"
#include "script/function_table.h"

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
  FunctionList functions;                   // the functions the page's script may call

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
  // The version of the file the page path names when it was found (step 1), and of the
  // file that was opened and read (steps 2-5): what unexpanded_pages.h remembers.
  FileVersion pathVersion{};
  FileVersion readVersion{};
  bool bPathSeen = false;  // pathVersion came with the call: the page path names a file

  // The current local time, taken once per expansion, and the random generator it seeds
  // (random tags; the script run goes on with it).
  SystemTime now{};
  std::tm tmNow{};
  RandomGenerator random;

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

  // The tag-expanded text (as large as the page buffer at first, it may grow): process
  // memory when the page is executed, which it frees itself, else the server's AllocMem.
  OutputBuffer output;

  // Access log of this visit: open from its record (step 12) to the end (step 15).
  // bLogLocked: a counted visit that writes its count opened and locked the log together
  // with the counter (step 9), so that the count is taken only when the record can be
  // written too.
  bool bLogOpen = false;
  bool bLogLocked = false;
  bool bZap = false;
  AccessLog log;

  // The request and page of this expansion's messages, and, when places are wanted, where
  // in the page the expansion is.
  MessageOrigin origin;
  std::unique_ptr<PagePositions> positions;

  // Messages of this expansion: page path, error file in use, access counter, origin.
  ReportContext Where() const {
    return ReportContext{pPagePath, pErrFileInUse, iCnt, iMaxLogFileSize, &origin};
  }
};
