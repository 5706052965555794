#pragma once
// The registry: a tree of keys with named, typed values under three roots.
//
// On Windows it is the system registry. On POSIX it is kept in one file in the standard
// registry export format ("REGEDIT4" or "Windows Registry Editor Version 5.00"), named by
// $QUIVEX_REGISTRY, by default
// $XDG_CONFIG_HOME/quivex/registry.reg. Key and value names compare without regard to
// (ASCII) case; values enumerate in file order. Every read sees the file as it is now
// (another process's change included) without re-parsing an unchanged file; every write
// is atomic (temporary file, fsync, rename) and serialised across threads and processes.
// A file that does not exist yet is created holding the web server's own keys.
// A malformed line is reported once through the warning sink (below), with file and
// line, and skipped; the rest of the file still loads.
#include <cstddef>
#include <cstdint>

#ifdef _WIN32
// On Windows the registry is the system's: the handles, roots and value types are its own.
#include "platform/win32/windows_headers.h"
using RegistryKey = HKEY;
#else
// Value types.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;          // text and its NUL
constexpr uint32_t REG_EXPAND_SZ = 2;   // text with %NAME% environment references, and NUL
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;       // 32-bit number, little-endian
constexpr uint32_t REG_MULTI_SZ = 7;    // NUL-terminated texts ended by an empty text

// An open key. Handles name a key by its path, so they stay valid while other processes
// rewrite the file; an operation on a key that has since been removed fails.
struct RegistryKeyHandle;
using RegistryKey = RegistryKeyHandle*;

// The three roots. They are always open and must not be closed.
extern RegistryKey const HKEY_CLASSES_ROOT;
extern RegistryKey const HKEY_CURRENT_USER;
extern RegistryKey const HKEY_LOCAL_MACHINE;
#endif

// Opens the existing key subKey (parts separated by backslashes) below parent.
// forWrite asks for write access. False, and *result null, when the key does not exist.
bool RegistryOpenKey(RegistryKey parent, const char* subKey, bool forWrite, RegistryKey* result);

// Opens subKey below parent, creating it (and any missing keys above it) when missing.
bool RegistryCreateKey(RegistryKey parent, const char* subKey, RegistryKey* result);

void RegistryCloseKey(RegistryKey key);

// Reads value `name` ("" or null: the key's default value) into data. *size is the buffer
// size on entry and the data size on return. Fails when the key or value is absent or the
// data does not fit (then *size gives the size needed). type may be null.
bool RegistryQueryValue(RegistryKey key, const char* name, uint32_t* type, void* data,
                        uint32_t* size);

// Value number `index` (from 0, in file order). *nameSize is the name buffer size on entry
// (terminator included) and the name length on return; *dataSize likewise for the data.
// Fails past the last value, and for a value whose name or data does not fit.
bool RegistryEnumValue(RegistryKey key, uint32_t index, char* name, uint32_t* nameSize,
                       uint32_t* type, void* data, uint32_t* dataSize);

// Sets a value as REG_SZ (text and its NUL) or REG_DWORD. The key must be open for writing.
bool RegistrySetString(RegistryKey key, const char* name, const char* text);
bool RegistrySetNumber(RegistryKey key, const char* name, uint32_t number);

// Path of the registry file in use (for messages and for the default INI directory).
// Follows $QUIVEX_REGISTRY; a path once given stays valid for the life of the process.
// On Windows, where there is no such file, the empty text.
const char* RegistryFilePath();

// Read-only use, for a process that inspects and must change nothing: a registry file that
// does not exist reads as the one that would be created and is not created; a key that
// RegistryCreateKey does not find is not created either (the handle names a key that holds
// nothing); values are never written. Off by default.
void SetRegistryReadOnly(bool readOnly);

// Where the report of a malformed line of the registry file goes (one line of text, with
// the file's path and the line number). By default the event log, as a warning; null
// restores the default. The server layer may route it through its own reporter.
void SetRegistryWarningSink(void (*sink)(const char* text));
