// SCAFFOLD: placeholder so that every branch links while the page's script run is built
// (execute_page.cpp); then this file is deleted. Until then the tag-expanded output is
// handed over as it stands.
#include "expander/expansion_steps.h"

void ExecutePageCommands(PageContext* page) { page->pfc->pFilterContext = page->pOutput; }
