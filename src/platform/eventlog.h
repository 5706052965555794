#pragma once
// The system event log (syslog on POSIX, identity = the source name).
#include <cstdint>

using EventSource = void*;

// Registers an event source; null on failure. Never deregistered.
EventSource RegisterEventSourceNamed(const char* name);

// Whether events reported now reach the log. On POSIX, syslog(3) never fails, and drops
// what it cannot hand to a syslog daemon: the daemon's socket is tried, at most once a
// second. On Windows a registered source always reaches the log.
bool EventLogReachable(EventSource source);

// Reports one event: kind 1 error, 2 warning, 4 information, other values unspecified.
bool ReportEventText(EventSource source, uint32_t kind, uint32_t id, const char* text);
