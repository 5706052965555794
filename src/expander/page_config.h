#pragma once
// Reading the page configuration file (the .ini next to the page).
#include "expander/page_context.h"

// Takes the parsed copy of the configuration file that every later read of this expansion
// uses, and reads its [Exec] keys (command delimiters and loop limit). Done once: later
// calls do nothing. AddFixedTags needs the command delimiters already, for client values.
void LoadPageConfigFile(PageContext* page);
