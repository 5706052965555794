/*
 * Forwards system upper-casing to the ASCII routine, in the caller's buffer.
 */
#include "platform/text.h"

void SystemUpperInPlace(char* text) { AsciiUpperInPlace(text); }
