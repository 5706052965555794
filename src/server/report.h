#pragma once
// The one message reporter and its three sinks: the page's error file, the debug console,
// the system event log (the first that applies).
#include <cstdint>

#include "platform/console.h"
#include "platform/eventlog.h"

// Message kinds (event-log types).
constexpr uint32_t MSG_ERROR = 1;
constexpr uint32_t MSG_WARNING = 2;
constexpr uint32_t MSG_INFORMATION = 4;

struct RunResources;  // per-expansion resources of a script run (script/run_resources.h)

// Where a message arose, passed along unchanged by code that runs inside an expansion.
struct ReportContext {
  const char* pPage = nullptr;     // the page path (a subroutine's header inside it)
  const char* pErrFile = nullptr;  // the error file in use, or null
  int iSection = 0;                // the visit's access counter: the error file's section
  RunResources* pRun = nullptr;    // the script run's resources, or null outside a run
  int iErrFileLimitKb = 0;         // the page's log size limit, which bounds its error file
};

// Reports one message. format may hold one conversion for arg (usually "%s"); arg, context
// and errFile may be null. Never fails and never overruns: texts are cut to their limits.
// errFileLimitKb: the error file is zapped when it holds more (0: no limit).
void ReportMessage(uint32_t kind, int id, const char* format, const char* arg,
                   const char* context, const char* errFile, int section,
                   int errFileLimitKb = 0);

inline void ReportMessage(uint32_t kind, int id, const char* format, const char* arg,
                          const ReportContext& where) {
  ReportMessage(kind, id, format, arg, where.pPage, where.pErrFile, where.iSection,
                where.iErrFileLimitKb);
}

// Fixed text of a socket-library error code.
const char* SocketErrorText(int code);

// Process-wide diagnostic state.
struct DiagnosticState {
  EventSource hEventSource = nullptr;
  bool bDebugMode = false;
  ConsoleHandle hConsole = -1;
};
extern DiagnosticState g_Diagnostics;

inline bool IsDebugMode() { return g_Diagnostics.bDebugMode; }

// Load step 1: registers the "Quivex" event source.
void RegisterProductEventSource();
