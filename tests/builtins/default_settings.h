#pragma once
// The date, time and counter settings a freshly loaded module has, for tests that call
// the date and counter functions without loading a registry.
#include "core/settings.h"
#include "platform/text.h"

inline void UseDefaultDateAndCounterSettings() {
  CopyText(g_Settings.DateFormat, "%A, %B %d, %Y.");
  CopyText(g_Settings.TimeFormat, "%H:%M:%S");
  g_Settings.DigitCnt = 5;
  for (int d = 0; d < 10; ++d)
    FormatText(g_Settings.Digits[d].data(), g_Settings.Digits[d].size(), "/%d.gif", d);
}
