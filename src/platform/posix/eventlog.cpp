#include "platform/eventlog.h"

#include <syslog.h>

#include <cstring>

EventSource RegisterEventSourceNamed(const char* name) {
  // openlog keeps the pointer, so the identity must outlive the process's use of it.
  static char identity[64];
  std::strncpy(identity, name, sizeof identity - 1);
  openlog(identity, LOG_PID | LOG_NDELAY, LOG_DAEMON);
  return identity;
}

bool ReportEventText(EventSource source, uint32_t kind, uint32_t id, const char* text) {
  if (!source) return false;
  int priority;
  switch (kind & 0xFFFF) {
    case 1: priority = LOG_ERR; break;
    case 2: priority = LOG_WARNING; break;
    case 4: priority = LOG_INFO; break;
    default: priority = LOG_NOTICE; break;
  }
  syslog(priority, "[%u] %s", id, text);
  return true;
}
