// SCAFFOLD: placeholders so that every branch links while the settings are built.
// Settings move to settings.cpp, DllMain to dll_main.cpp; then this file is deleted.
#include "server/exports.h"
#include "server/settings.h"

Settings g_Settings;
void LoadSettings() {}
BOOL DllMain(void*, DWORD, void*) { return 1; }
