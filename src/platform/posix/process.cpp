/*
 * Asks the kernel for the process id and for random bytes.
 */
#include "platform/process.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

uint32_t CurrentProcessId() { return uint32_t(getpid()); }

bool FillFromSystemRandom(void* out, size_t n) {
  unsigned char* at = static_cast<unsigned char*>(out);
  while (n > 0) {
    ssize_t got = getrandom(at, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    // getrandom may give fewer bytes than asked, so the next round fills only the rest.
    at += got;
    n -= size_t(got);
  }
  return true;
}
