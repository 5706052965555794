#pragma once
// The one message reporter and its three sinks: the page's error file, the debug console,
// the system event log (the first that applies).
#include <cstddef>
#include <cstdint>

#include "platform/console.h"
#include "platform/eventlog.h"

// Message kinds (event-log types).
constexpr uint32_t MSG_ERROR = 1;
constexpr uint32_t MSG_WARNING = 2;
constexpr uint32_t MSG_INFORMATION = 4;

// A place in a page file: 1-based line and column (bytes); 0 when not known.
struct MessagePlace {
  int iLine = 0;
  int iColumn = 0;
};

// What tells where in its page an expansion is now: the tag being replaced, the command
// block of the statement running. Asked only when a message is reported and its place is
// wanted (MessagePlacesWanted), never while the expansion runs.
class MessageLocator {
 public:
  virtual MessagePlace PlaceNow() const = 0;

 protected:
  ~MessageLocator() = default;
};

// The request and page that an expansion's messages belong to, for the host's listener and
// the console. One per expansion, living as long as it; null outside an expansion.
struct MessageOrigin {
  void* pfc = nullptr;   // HTTP_FILTER_CONTEXT* of a request through the filter
  void* pECB = nullptr;  // EXTENSION_CONTROL_BLOCK* of a request through the extension
  const char* pPage = nullptr;  // the page's path (the page itself inside a subroutine)
  const MessageLocator* pLocator = nullptr;  // null: no places
  // When given, every error reported for this origin leaves "E%03i text" here (cut to
  // lastErrorCap - 1): what the page's error page may show a visitor on this machine.
  char* pLastError = nullptr;
  size_t lastErrorCap = 0;
};

// Where a message goes, passed along unchanged by code that runs inside an expansion.
struct ReportContext {
  const char* pPage = nullptr;     // names where it arose: the page path (a subroutine's
                                   // header inside the subroutine)
  const char* pErrFile = nullptr;  // the error file in use, or null
  int iSection = 0;                // the visit's access counter: the error file's section
  int iErrFileLimitKb = 0;         // the page's log size limit, which bounds its error file
  const MessageOrigin* pOrigin = nullptr;  // the expansion's request and page, or null
};

// Reports one message. format may hold one conversion for arg (usually "%s"); arg, context
// and errFile may be null. Never fails and never overruns: texts are cut to their limits.
// errFileLimitKb: the error file is zapped when it holds more (0: no limit).
void ReportMessage(uint32_t kind, int id, const char* format, const char* arg,
                   const char* context, const char* errFile, int section,
                   int errFileLimitKb = 0);

void ReportMessage(uint32_t kind, int id, const char* format, const char* arg,
                   const ReportContext& where);

// Whether anybody shows a message's place in its page (a host's listener, the debug
// console): an expansion keeps what it needs to find places only then.
bool MessagePlacesWanted();

// A file that the script of where's expansion reads with FILE (or tried to), for the
// host's listener; nothing without a listener or an origin.
void ReportIncludedFile(const ReportContext& where, const char* path);

// The page's script stopped at place before the end of the page, for the host's listener.
void ReportScriptStopped(const MessageOrigin& origin, MessagePlace place, const char* why);

// Fixed text of a socket-library error code.
const char* SocketErrorText(int code);

struct QUIVEX_RECORD;
using MessageListener = void (*)(const QUIVEX_RECORD* record);

// Process-wide diagnostic state.
struct DiagnosticState {
  EventSource hEventSource = nullptr;
  bool bDebugMode = false;
  ConsoleHandle hConsole = NoConsole();
  MessageListener listener = nullptr;  // a host's, from SetMessageListener
};
extern DiagnosticState g_Diagnostics;

inline bool IsDebugMode() { return g_Diagnostics.bDebugMode; }

// Load step 1: registers the "Quivex" event source.
void RegisterProductEventSource();
