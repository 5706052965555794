/*
 * Upper-cases through the ASCII routine but compares file names unfolded, so "a.htm" and "A.htm"
 * differ.
 */
#include "platform/text.h"

void SystemUpperInPlace(char* text) { AsciiUpperInPlace(text); }

bool EqualAsFileNames(std::string_view a, std::string_view b) { return a == b; }
