// ReportMessage: one message to the first sink that applies (error file, debug console,
// event log). Texts are bounded: key 31 characters, composite format 255, final text 1023.
#include "core/report.h"

#include <cstring>
#include <string_view>

#include "core/error_file.h"
#include "core/exports.h"
#include "core/message_record.h"
#include "core/report_text.h"
#include "platform/text.h"

// Filled by SetDebugMode, SetMessageListener and RegisterProductEventSource and read by every
// report, so it is to be set up before requests arrive.
DiagnosticState g_Diagnostics;

// Only the low 16 bits count, so a kind with higher bits set keeps its letter.
char KindLetter(uint32_t kind) {
  switch (kind & 0xFFFF) {
    case MSG_ERROR: return 'E';
    case MSG_WARNING: return 'W';
    case MSG_INFORMATION: return 'I';
    default: return 'U';
  }
}

// Only the first %s takes arg, and arg is not scanned again, so percent signs in it stay literal.
// Format "%s: 100%% of %s" with arg "a%s" gives "a%s: 100% of %s". A null arg fills in as nothing,
// and other conversions are copied as they stand.
size_t FillMessageFormat(char* out, size_t cap, const char* format, const char* arg) {
  TextBuilder text(out, cap);
  bool argUsed = false;
  for (const char* p = format; *p && !text.Full(); ++p) {
    if (p[0] == '%' && p[1] == '%') {
      text.Put('%');
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !argUsed) {
      text.Put(arg ? std::string_view(arg) : std::string_view());
      argUsed = true;
      ++p;
    } else {
      text.Put(*p);
    }
  }
  return text.Length();
}

// The id is padded to three digits but never cut: error 45 gives E045, warning 1200 gives W1200.
void ComposeErrorFileKey(char* out, size_t cap, uint32_t kind, int id) {
  FormatText(out, cap, "%c%03i", KindLetter(kind), id);
}

size_t ComposeConsoleLine(char* out, size_t cap, uint32_t kind, int id, std::string_view text,
                          const char* page, MessagePlace place) {
  // The line feed and the terminator need two bytes; below that, cap - 1 would leave no buffer or
  // wrap around.
  if (cap < 2) {
    if (cap == 1) out[0] = '\0';
    return 0;
  }
  TextBuilder line(out, cap - 1);  // room kept for the line feed
  if (page && *page) {
    for (const char* p = page; *p && !line.Full(); ++p) line.Put(*p == '\n' || *p == '\r' ? ' ' : *p);
    if (place.iLine > 0) {
      char numbers[32];
      if (place.iColumn > 0)
        FormatText(numbers, sizeof numbers, ":%i:%i", place.iLine, place.iColumn);
      else
        FormatText(numbers, sizeof numbers, ":%i", place.iLine);
      line.Put(std::string_view(numbers));
    }
    line.Put(std::string_view(": "));
  }
  char key[REPORT_KEY_SIZE];
  ComposeErrorFileKey(key, sizeof key, kind, id);
  line.Put(std::string_view(key));
  line.Put(' ');
  // Line breaks become spaces, as in the page name above, so that one message stays one console
  // line.
  for (char c : text) {
    if (line.Full()) break;
    line.Put(c == '\n' || c == '\r' ? ' ' : c);
  }
  size_t n = line.Length();
  out[n++] = '\n';
  out[n] = '\0';
  return n;
}

size_t ComposeEventText(char* out, size_t cap, const char* format, const char* arg,
                        const char* context) {
  // The context is copied literally: a '%' in a page path is no conversion. Only the
  // format part of the composite is filled.
  char prefix[REPORT_COMPOSITE_SIZE] = "\r\n";
  if (context) {
    AppendText(prefix, sizeof prefix, context);
    AppendText(prefix, sizeof prefix, ":\r\n");
  }
  const size_t prefixLength = std::strlen(prefix);
  char formatPart[REPORT_COMPOSITE_SIZE];
  // Prefix and format share the composite size, so a long context shortens the format. A context
  // of 50 characters makes a prefix of 2 + 50 + 3 = 55, and the format gets the composite size
  // less 55. The argument is filled in later and does not count here.
  CopyText(formatPart, sizeof formatPart - prefixLength, format);
  if (cap == 0) return 0;
  CopyText(out, cap, prefix);
  size_t used = std::strlen(out);
  return used + FillMessageFormat(out + used, cap - used, formatPart, arg);
}

namespace {

void WriteToErrorFile(uint32_t kind, int id, const char* text, const char* errFile, int section,
                      int limitKb) {
  char key[REPORT_KEY_SIZE];
  ComposeErrorFileKey(key, sizeof key, kind, id);
  WriteErrorFileMessage(errFile, section, key, text, limitKb);
}

void WriteConsoleLine(ConsoleHandle console, uint32_t kind, int id, std::string_view text,
                      const char* page, MessagePlace place) {
  // Page, place and key share this buffer with the text, so a message near full length loses its
  // end here while the listener still gets it whole.
  char line[REPORT_TEXT_SIZE];
  const size_t n = ComposeConsoleLine(line, sizeof line, kind, id, text, page, place);
  WriteConsoleText(console, line, n);
}

// The page a console line names: the expansion's page (inside a subroutine too), else the
// message's context.
const char* ConsolePage(const ReportContext& where) {
  if (where.pOrigin && where.pOrigin->pPage) return where.pOrigin->pPage;
  return where.pPage;
}

// Members not set here stay zero or null, as records other than messages need. The text is only
// pointed to, so it must outlive the listener call.
QUIVEX_RECORD MakeRecord(DWORD type, const MessageOrigin* origin, MessagePlace place,
                         const char* text) {
  QUIVEX_RECORD record{};
  record.cbSize = sizeof record;
  record.dwRecord = type;
  record.pszText = text;
  record.iLine = place.iLine;
  record.iColumn = place.iColumn;
  if (origin) {
    record.pszPage = origin->pPage;
    record.pfc = static_cast<HTTP_FILTER_CONTEXT*>(origin->pfc);
    record.pECB = static_cast<EXTENSION_CONTROL_BLOCK*>(origin->pECB);
  }
  return record;
}

// Keeps the latest error only: a warning leaves the stored text alone, and a new error overwrites
// it.
void KeepLastError(const MessageOrigin* origin, uint32_t kind, int id, const char* text) {
  if (!origin || !origin->pLastError || origin->lastErrorCap == 0 || (kind & 0xFFFF) != MSG_ERROR)
    return;
  FormatText(origin->pLastError, origin->lastErrorCap, "E%03i %s", id, text);
}

}  // namespace

// Mirrors the test in ReportMessage without looking at the error file, so it can be true for a
// message whose place is then not used.
bool MessagePlacesWanted() { return g_Diagnostics.listener || g_Diagnostics.bDebugMode; }

void ReportMessage(uint32_t kind, int id, const char* format, const char* arg,
                   const ReportContext& where) {
  if (!format) format = "";
  char text[REPORT_TEXT_SIZE];
  FillMessageFormat(text, sizeof text, format, arg);
  // Done before a sink is chosen, so an error that reaches no sink is still kept.
  KeepLastError(where.pOrigin, kind, id, text);
  // Read once, so that a change by SetMessageListener during this report cannot put null between
  // the test and the call.
  const MessageListener listener = g_Diagnostics.listener;
  const bool toConsole = !where.pErrFile && g_Diagnostics.bDebugMode;
  MessagePlace place;
  // The locator is asked only when the listener or the console will use the answer. A line for
  // standard error without a listener therefore gets the default place.
  if ((listener || toConsole) && where.pOrigin && where.pOrigin->pLocator)
    place = where.pOrigin->pLocator->PlaceNow();

  DWORD sink = QUIVEX_SINK_NONE;
  // Exactly one branch runs, and an error file wins even in debug mode. The sink value tells where
  // the message was sent, not that it arrived there.
  if (where.pErrFile) {
    WriteToErrorFile(kind, id, text, where.pErrFile, where.iSection, where.iErrFileLimitKb);
    sink = QUIVEX_SINK_ERROR_FILE;
  } else if (toConsole) {
    WriteConsoleLine(g_Diagnostics.hConsole, kind, id, text, ConsolePage(where), place);
    sink = QUIVEX_SINK_CONSOLE;
  } else if (g_Diagnostics.hEventSource && EventLogReachable(g_Diagnostics.hEventSource)) {
    char event[REPORT_TEXT_SIZE];
    // Built again from format and arg instead of from text, because the context goes in front and
    // the format has its own limit.
    ComposeEventText(event, sizeof event, format, arg, where.pPage);
    ReportEventText(g_Diagnostics.hEventSource, kind, uint32_t(id), event);
    sink = QUIVEX_SINK_EVENT_LOG;
  } else if (g_Diagnostics.hEventSource) {
    // The event log was meant but cannot be reached (no syslog daemon): standard error,
    // rather than nowhere.
    WriteConsoleLine(ConsoleOfStandardError(), kind, id, text, ConsolePage(where), place);
    sink = QUIVEX_SINK_STANDARD_ERROR;
  }
  // No sink: the message is dropped (the listener still hears of it).

  if (listener) {
    QUIVEX_RECORD record = MakeRecord(QUIVEX_RECORD_MESSAGE, where.pOrigin, place, text);
    record.dwKind = kind;
    record.iId = id;
    record.pszContext = where.pPage;
    record.dwSink = sink;
    // Called last, when the sink is known, and for dropped messages too.
    listener(&record);
  }
}

void ReportMessage(uint32_t kind, int id, const char* format, const char* arg,
                   const char* context, const char* errFile, int section,
                   int errFileLimitKb) {
  ReportContext where;
  where.pPage = context;
  where.pErrFile = errFile;
  where.iSection = section;
  where.iErrFileLimitKb = errFileLimitKb;
  // Only the four values above are carried over; a caller that holds an origin must use the other
  // overload for the record to name its page and request.
  ReportMessage(kind, id, format, arg, where);
}

// Goes to the listener alone and writes to no sink. Without an origin there is no request to name,
// so nothing is sent.
void ReportIncludedFile(const ReportContext& where, const char* path) {
  const MessageListener listener = g_Diagnostics.listener;
  if (!listener || !where.pOrigin) return;
  MessagePlace place;
  if (where.pOrigin->pLocator) place = where.pOrigin->pLocator->PlaceNow();
  const QUIVEX_RECORD record =
      MakeRecord(QUIVEX_RECORD_INCLUDED_FILE, where.pOrigin, place, path ? path : "");
  listener(&record);
}

// The caller supplies the place, that of the block that ended the script, so no locator is asked.
void ReportScriptStopped(const MessageOrigin& origin, MessagePlace place, const char* why) {
  const MessageListener listener = g_Diagnostics.listener;
  if (!listener) return;
  const QUIVEX_RECORD record =
      MakeRecord(QUIVEX_RECORD_SCRIPT_STOPPED, &origin, place, why ? why : "");
  listener(&record);
}

// Expects Winsock numbers; a POSIX errno value such as 111 gets the default text.
const char* SocketErrorText(int code) {
  switch (code) {
    case 10004: return "The (blocking) call was canceled via WSACancelBlockingCall.";
    case 10036: return "A blocking Windows Sockets operation is in progress.";
    case 10050: return "Network subsystem failure.";
    case 10093: return "WSAStartup failure.";
    case 11001: return "Authoritative Answer Host not found.";
    case 11002: return "Non-Authoritative Host not found, or SERVERFAIL.";
    case 11003: return "Non recoverable errors, FORMERR, REFUSED, NOTIMP.";
    case 11004: return "Valid name, no data record of requested type.";
    default: return "Unspecified WinSock error.";
  }
}

void RegisterProductEventSource() {
  // While this handle is null, ReportMessage drops messages that have neither an error file nor
  // the debug console.
  g_Diagnostics.hEventSource = RegisterEventSourceNamed("Quivex");
}

// Nothing here switches debug mode off again: from now on messages without an error file go to the
// console and no longer to the event log. A second call replaces the handle.
BOOL SetDebugMode(ConsoleHandle console) {
  g_Diagnostics.hConsole = console;
  g_Diagnostics.bDebugMode = true;
  return 1;
}

// A report already running keeps the pointer it has read; the next one uses the new listener.
BOOL SetMessageListener(PFN_QuivexListener listener) {
  g_Diagnostics.listener = listener;
  return 1;
}
