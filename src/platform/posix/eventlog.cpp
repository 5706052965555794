/*
 * Sends event records to the system log through syslog(3) and tells whether a daemon is listening
 * there. Registration opens the log and returns the static identity buffer as the source; the
 * other two calls only test that source for null. Reachability is a cached answer shared by all
 * threads and renewed on demand.
 */
#include "platform/eventlog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/clock.h"

namespace {

constexpr const char* SYSLOG_SOCKET = "/dev/log";  // where syslog(3) sends its records
constexpr int64_t PROBE_PERIOD_MS = 1000;

// Whether a syslog daemon takes datagrams on its socket now.
bool SyslogSocketAnswers() {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, SYSLOG_SOCKET, sizeof address.sun_path - 1);
  const bool answers =
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

// Minus one period, so the first query probes even at clock 0: 0 - (-1000) >= 1000.
std::atomic<int64_t> g_probedAt{-PROBE_PERIOD_MS};
std::atomic<bool> g_reachable{true};

}  // namespace

EventSource RegisterEventSourceNamed(const char* name) {
  // openlog keeps the pointer, so the identity must outlive the process's use of it.
  static char identity[64];
  std::strncpy(identity, name, sizeof identity - 1);
  openlog(identity, LOG_PID | LOG_NDELAY, LOG_DAEMON);
  return identity;
}

bool EventLogReachable(EventSource source) {
  if (!source) return false;
  const int64_t now = CoarseMonotonicMilliseconds();
  int64_t probed = g_probedAt.load(std::memory_order_relaxed);
  // Of several threads finding the answer stale, the exchange lets one probe; the others return
  // the previous answer without waiting.
  if (now - probed >= PROBE_PERIOD_MS &&
      g_probedAt.compare_exchange_strong(probed, now, std::memory_order_relaxed))
    g_reachable.store(SyslogSocketAnswers(), std::memory_order_relaxed);
  return g_reachable.load(std::memory_order_relaxed);
}

bool ReportEventText(EventSource source, uint32_t kind, uint32_t id, const char* text) {
  if (!source) return false;
  int priority;
  // Only the low 16 bits choose the priority: 0x10002 gives 2, a warning.
  switch (kind & 0xFFFF) {
    case 1: priority = LOG_ERR; break;
    case 2: priority = LOG_WARNING; break;
    case 4: priority = LOG_INFO; break;
    default: priority = LOG_NOTICE; break;
  }
  syslog(priority, "[%u] %s", id, text);
  return true;
}
