/*
 * Converts getpid's signed result to the shared interface's unsigned type.
 */
#include "platform/process.h"

#include <unistd.h>

uint32_t CurrentProcessId() { return uint32_t(getpid()); }
