// The system event log: an event source registered by name, one string per event.
#include "platform/eventlog.h"

#include "platform/win32/windows_headers.h"

EventSource RegisterEventSourceNamed(const char* name) {
  return RegisterEventSourceA(nullptr, name);
}

bool EventLogReachable(EventSource source) { return source != nullptr; }

bool ReportEventText(EventSource source, uint32_t kind, uint32_t id, const char* text) {
  if (!source) return false;
  const char* strings[1] = {text};
  return ReportEventA(source, WORD(kind & 0xFFFF), 0, DWORD(id), nullptr, 1, 0, strings,
                      nullptr) != 0;
}
