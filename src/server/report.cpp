// ReportMessage: one message to the first sink that applies (error file, debug console,
// event log). Texts are bounded: key 31 characters, composite format 255, final text 1023.
#include "server/report.h"

#include <cstdio>
#include <cstring>

#include "platform/ini.h"
#include "platform/text.h"
#include "server/exports.h"

DiagnosticState g_Diagnostics;

static char KindLetter(uint32_t kind) {
  switch (kind & 0xFFFF) {
    case MSG_ERROR: return 'E';
    case MSG_WARNING: return 'W';
    case MSG_INFORMATION: return 'I';
    default: return 'U';
  }
}

// Fills format (one conversion at most, for arg) into out. A format without a conversion
// is copied as it stands; arg null counts as the empty text.
static void FillFormat(char* out, size_t cap, const char* format, const char* arg) {
  // The formats are the module's own and carry at most one %s (or %i filled by callers
  // beforehand); anything else is copied literally rather than handed to printf.
  const char* conv = std::strstr(format, "%s");
  if (!conv) {
    // Un-double "%%" the way printf would, without interpreting anything else.
    size_t n = 0;
    for (const char* p = format; *p && n + 1 < cap; ++p) {
      out[n++] = *p;
      if (p[0] == '%' && p[1] == '%') ++p;
    }
    out[n] = '\0';
    return;
  }
  out[0] = '\0';
  AppendText(out, cap, std::string_view(format, size_t(conv - format)));
  AppendText(out, cap, arg ? arg : "");
  AppendText(out, cap, conv + 2);
}

void ReportMessage(uint32_t kind, int id, const char* format, const char* arg,
                   const char* context, const char* errFile, int section) {
  if (!format) format = "";
  char text[1024];
  const char letter = KindLetter(kind);

  if (errFile) {
    char key[32], sectionName[16];
    FormatText(key, sizeof key, "%c%03i", letter, id);
    FormatText(sectionName, sizeof sectionName, "%i", section);
    FillFormat(text, sizeof text, format, arg);
    IniWriteString(sectionName, key, text, errFile);
    return;
  }
  if (g_Diagnostics.bDebugMode) {
    char composite[256];
    FormatText(composite, sizeof composite, "\n***%c%03i - ", letter, id);
    AppendText(composite, sizeof composite, format);
    FillFormat(text, sizeof text, composite, arg);
    WriteConsoleText(g_Diagnostics.hConsole, text, std::strlen(text));
    return;
  }
  if (g_Diagnostics.hEventSource) {
    // The context is plain text: a '%' in a page path is no conversion.
    text[0] = '\0';
    AppendText(text, sizeof text, "\r\n");
    if (context) {
      AppendText(text, sizeof text, context);
      AppendText(text, sizeof text, ":\r\n");
    }
    char body[1024];
    char composite[256];
    CopyText(composite, sizeof composite, format);
    FillFormat(body, sizeof body, composite, arg);
    AppendText(text, sizeof text, body);
    ReportEventText(g_Diagnostics.hEventSource, kind, uint32_t(id), text);
  }
}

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
  g_Diagnostics.hEventSource = RegisterEventSourceNamed("Quivex");
}

BOOL SetDebugMode(ConsoleHandle console) {
  g_Diagnostics.hConsole = console;
  g_Diagnostics.bDebugMode = true;
  return 1;
}
