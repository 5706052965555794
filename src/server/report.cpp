// ReportMessage: one message to the first sink that applies (error file, debug console,
// event log). Texts are bounded: key 31 characters, composite format 255, final text 1023.
#include "server/report.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "server/error_file.h"
#include "server/exports.h"
#include "server/report_text.h"

DiagnosticState g_Diagnostics;

// Only the low 16 bits count, so 0x10002 still gives 'W'. The switch compares a whole value, not
// single bits: 3 (error and warning together) gives 'U'.
char KindLetter(uint32_t kind) {
  switch (kind & 0xFFFF) {
    case MSG_ERROR: return 'E';
    case MSG_WARNING: return 'W';
    case MSG_INFORMATION: return 'I';
    default: return 'U';
  }
}

// Returns the length written, without the NUL; with cap 0 it writes nothing, not even the NUL.
// Only "%%" and the first "%s" are conversions, and the rest is copied as it stands: "5%% %s %s"
// with arg "a" gives "5% a %s". A '%' inside arg is never interpreted.
size_t FillMessageFormat(char* out, size_t cap, const char* format, const char* arg) {
  if (cap == 0) return 0;
  size_t n = 0;
  auto put = [&](std::string_view piece) {
    // n never exceeds cap - 1, so the subtraction cannot wrap and one byte stays free for the NUL:
    // with cap 8 and n 5, at most 2 bytes are taken.
    size_t take = std::min(piece.size(), cap - 1 - n);
    std::memcpy(out + n, piece.data(), take);
    n += take;
  };
  bool argUsed = false;
  for (const char* p = format; *p && n + 1 < cap; ++p) {
    // Tested before "%s" so that "%%s" comes out as the text "%s" and does not use up arg.
    if (p[0] == '%' && p[1] == '%') {
      put("%");
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !argUsed) {
      put(arg ? std::string_view(arg) : std::string_view());
      argUsed = true;
      ++p;
    } else {
      put(std::string_view(p, 1));
    }
  }
  out[n] = '\0';
  return n;
}

// The id is padded to three digits but not cut: a warning 7 gives "W007", an error 1234 gives
// "E1234".
void ComposeErrorFileKey(char* out, size_t cap, uint32_t kind, int id) {
  FormatText(out, cap, "%c%03i", KindLetter(kind), id);
}

size_t ComposeConsoleText(char* out, size_t cap, uint32_t kind, int id, const char* format,
                          const char* arg) {
  char composite[REPORT_COMPOSITE_SIZE];
  // The prefix becomes part of the format. It holds no '%', so it cannot use up the conversion
  // meant for arg.
  FormatText(composite, sizeof composite, "\n***%c%03i - ", KindLetter(kind), id);
  AppendText(composite, sizeof composite, format);
  return FillMessageFormat(out, cap, composite, arg);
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
  // Prefix and format share one composite limit: after a 20-byte prefix, the format gets 20 bytes
  // less.
  CopyText(formatPart, sizeof formatPart - prefixLength, format);
  if (cap == 0) return 0;
  CopyText(out, cap, prefix);
  // Measured again because a small cap may have cut the prefix.
  size_t used = std::strlen(out);
  return used + FillMessageFormat(out + used, cap - used, formatPart, arg);
}

static void WriteToErrorFile(uint32_t kind, int id, const char* format, const char* arg,
                             const char* errFile, int section, int limitKb) {
  char key[REPORT_KEY_SIZE], text[REPORT_TEXT_SIZE];
  ComposeErrorFileKey(key, sizeof key, kind, id);
  FillMessageFormat(text, sizeof text, format, arg);
  WriteErrorFileMessage(errFile, section, key, text, limitKb);
}

void ReportMessage(uint32_t kind, int id, const char* format, const char* arg,
                   const char* context, const char* errFile, int section,
                   int errFileLimitKb) {
  if (!format) format = "";
  char text[REPORT_TEXT_SIZE];
  // An error file wins even in debug mode. The choice depends only on what is set: no sink's
  // result is tested, so a failed write does not fall through to the next one.
  if (errFile) {
    WriteToErrorFile(kind, id, format, arg, errFile, section, errFileLimitKb);
  } else if (g_Diagnostics.bDebugMode) {
    size_t n = ComposeConsoleText(text, sizeof text, kind, id, format, arg);
    WriteConsoleText(g_Diagnostics.hConsole, text, n);
  } else if (g_Diagnostics.hEventSource) {
    ComposeEventText(text, sizeof text, format, arg, context);
    ReportEventText(g_Diagnostics.hEventSource, kind, uint32_t(id), text);
  }
  // No sink: the message is dropped.
}

// Never returns null; the result is a string literal, which the caller must not free.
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

// Has to run before the first message meant for the event log. LoadSettings calls it first, so
// that its own registry failures can be reported.
void RegisterProductEventSource() {
  g_Diagnostics.hEventSource = RegisterEventSourceNamed("Quivex");
}

// From here on, messages without an error file go to this console instead of the event log.
BOOL SetDebugMode(ConsoleHandle console) {
  g_Diagnostics.hConsole = console;
  g_Diagnostics.bDebugMode = true;
  return 1;
}
