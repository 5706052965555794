/*
 * Queues a line in memory for callers to whom AccessLog is opaque.
 */
#include "expander/access_log.h"

#include "expander/access_log_impl.h"

bool AppendLogLine(AccessLog* log, const char* name, const char* value) {
  if (!log) return false;
  log->AppendField(name, value);
  return true;
}
