#pragma once
// Conversions of script text to numbers, independent of the process locale.
#include <cstdint>

// An unsigned 32-bit number with the base taken from its prefix (0x/0X hexadecimal, a
// leading 0 octal, else decimal): leading white space and one sign are accepted, reading
// stops at the first character that does not belong, values beyond 4294967295 become
// 4294967295 and a minus negates modulo 2^32. The 32 bits are returned as a signed number.
int32_t ParseAutoBaseInteger(const char* text);

// A decimal real: leading white space, optional sign, digits with an optional point, an
// optional exponent (e or E; also d or D when allowDExponent), stopping at the first
// character that cannot continue the number; 0.0 when there is none. *consumed (may be
// null) receives the number of characters read.
double ParseDecimalReal(const char* text, bool allowDExponent, int* consumed = nullptr);
