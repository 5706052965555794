#pragma once
// What the module tells a host about each request while it runs it, through the listener
// the host hands to the exported SetMessageListener: every message with the page and the
// place in it where the message arose, the files a page's FILE commands read, and a script
// that stopped before the end of its page. The module calls the listener synchronously,
// on the thread of the request's own call into the module, with the request's filter
// context (filter) or extension control block (extension); the host finds its request
// from pfc->ServerContext or pECB->ConnID. A record and its texts last only for the call.
#include "platform/isapi.h"

// Record types.
constexpr DWORD QUIVEX_RECORD_MESSAGE = 1;         // a message, as ReportMessage sends it
constexpr DWORD QUIVEX_RECORD_INCLUDED_FILE = 2;   // pszText: the file a FILE command read
                                                   // (or tried to read)
constexpr DWORD QUIVEX_RECORD_SCRIPT_STOPPED = 3;  // pszText: why the page's script ended
                                                   // before the end of the page; the place
                                                   // is the block that ended it

// Where the module sent a message (QUIVEX_RECORD_MESSAGE).
constexpr DWORD QUIVEX_SINK_NONE = 0;             // nowhere: no sink applied
constexpr DWORD QUIVEX_SINK_ERROR_FILE = 1;       // the page's error file
constexpr DWORD QUIVEX_SINK_CONSOLE = 2;          // the debug console of SetDebugMode
constexpr DWORD QUIVEX_SINK_EVENT_LOG = 3;        // the system event log
constexpr DWORD QUIVEX_SINK_STANDARD_ERROR = 4;   // standard error: the event log was not
                                                  // reachable

struct QUIVEX_RECORD {
  DWORD cbSize;          // sizeof(QUIVEX_RECORD); later members are added at the end
  DWORD dwRecord;        // QUIVEX_RECORD_...
  DWORD dwKind;          // a message's kind: 1 error, 2 warning, 4 information, other
                         // values unspecified; 0 for the other records
  int iId;               // a message's id
  const char* pszText;   // never null
  const char* pszPage;   // the page being expanded; null outside an expansion
  const char* pszContext;  // a message's context as the event log names it (inside a
                           // subroutine its header), or null
  int iLine;             // 1-based line in the page file; 0 when not known
  int iColumn;           // 1-based column in bytes; 0 when not known
  DWORD dwSink;          // a message's sink: QUIVEX_SINK_...
  HTTP_FILTER_CONTEXT* pfc;       // the request through the filter, else null
  EXTENSION_CONTROL_BLOCK* pECB;  // the request through the extension, else null
};

using PFN_QuivexListener = void (*)(const QUIVEX_RECORD* record);
// The exported SetMessageListener: null stops the records. Meant to be called once, before
// requests arrive (as SetDebugMode is). Returns true.
using PFN_SetMessageListener = BOOL (*)(PFN_QuivexListener listener);
