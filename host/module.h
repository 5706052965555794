#pragma once
// A page-expansion module loaded with dlopen (LoadLibrary on Windows) and reached only
// through its exported filter and extension entry points.
#include <string>

#include "core/message_record.h"
#include "platform/isapi.h"

struct Module {
  void* handle = nullptr;
  PFN_GetFilterVersion GetFilterVersion = nullptr;
  PFN_HttpFilterProc HttpFilterProc = nullptr;
  PFN_GetExtensionVersion GetExtensionVersion = nullptr;
  PFN_HttpExtensionProc HttpExtensionProc = nullptr;
  PFN_SetDebugMode SetDebugMode = nullptr;  // optional
  PFN_SetMessageListener SetMessageListener = nullptr;  // optional
  DWORD filterFlags = 0;  // the notifications GetFilterVersion asked for

  bool FilterWants(DWORD notification) const { return (filterFlags & notification) != 0; }
};

// The module beside the running executable (libquivex.so, quivex.dll), or $QUIVEX_MODULE
// when set.
std::string DefaultModulePath();

// Loads the module and looks up its entry points. The filter and extension entry points
// are required. On failure gives a one-line reason.
bool LoadModule(const std::string& path, Module* module, std::string* error);
