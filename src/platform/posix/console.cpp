/*
 * Sends text to a descriptor such as standard error, resuming after short or interrupted writes
 * until the text is out or a write fails.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

ConsoleHandle ConsoleOfStandardError() { return STDERR_FILENO; }

bool WriteConsoleText(ConsoleHandle handle, const char* text, size_t length) {
  if (handle < 0) return false;
  while (length > 0) {
    ssize_t n = write(handle, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text += n;
    length -= size_t(n);
  }
  return true;
}
