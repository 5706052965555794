#pragma once
// Script variables (VBlock) and output pieces (MBlock) of one page expansion.
#include <array>
#include <cstdint>

#include "script/value.h"

struct ExecContext;

constexpr int VBLOCK_SLOTS = 65;      // slots 0..64; slot 0 is the hidden "NULL"
constexpr int NAME_SIZE = 64;         // 63 characters and the NUL
constexpr int MBLOCK_PIECES = 16384;  // pieces numbered 1..16384

// The most text one page puts out, counted apart for its tag-expanded text and for the
// joined output of its scripts: 16 MiB each. What goes beyond is cut, error 209 is
// reported, and a script run stops as it does when the pieces run out.
constexpr size_t PAGE_OUTPUT_LIMIT = size_t(16) << 20;
void ReportPageOutputCut(const ReportContext& where);

struct VariableEntry {
  std::array<char, NAME_SIZE> cOrigin;  // "<DEF>", "<SYS>", "<REG>", "<INI>", "", or a caller's variable
  std::array<char, NAME_SIZE> cName;    // full name, index suffix included, upper case
  Value vValue;
};

struct VBlock {
  int32_t iLast = -1;  // last used slot, -1 when empty
  std::array<VariableEntry*, VBLOCK_SLOTS> entries{};
  uint32_t serial = 0;  // identifies this block in pointer Values (see run_resources.h)
  // A subroutine's block: its last slot holding a copy of a predefined variable (those
  // copies have the empty origin), so that a call made from inside the subroutine copies
  // them on. -1 in a page's block.
  int32_t iInherited = -1;
};

struct MBlock {
  int32_t iCount = 0;
  // blocks[k] owns piece k (1..16384): a NUL-terminated text in its own allocation of
  // sizes[k] bytes (its length plus the NUL). Only places 1..iCount are ever read, so the
  // 192 KB of places are left unset until a piece is added (a run adds a few dozen).
  std::array<char*, MBLOCK_PIECES + 1> blocks;
  std::array<uint32_t, MBLOCK_PIECES + 1> sizes;
  uint64_t iBytes = 0;  // text held by the pieces, at most PAGE_OUTPUT_LIMIT
};

// The bytes the MBlock can still take before PAGE_OUTPUT_LIMIT.
inline size_t MBlockRoom(const MBlock& mblock) {
  return mblock.iBytes >= PAGE_OUTPUT_LIMIT ? 0 : size_t(PAGE_OUTPUT_LIMIT - mblock.iBytes);
}

// ASCII letter, digit, '_' or '$'.
bool IsNameChar(char c);

// Slot 1..iLast of the variable called name (case-insensitive), refreshing a system
// variable (slots 1..10) first; 0 when there is none (warning 152 when warn is not 0).
int LookupVariable(const char* name, VBlock* vblock, int warn, const ReportContext& where);

// Gives the variable `name` a copy of value, creating it (origin may be null: empty) when
// it does not exist. 1, or 0 with error 257 or 259.
int AddVBlockEntry(const char* origin, const char* name, const Value& value, VBlock* vblock,
                   const ReportContext& where);

// Appends to name (cut to 63 characters) the suffix of an evaluated array index: "[%03i]"
// for an integer, "[%s]" upper-cased for a string. False, name unchanged, for an index of
// any other type (error 281 for the caller to report).
bool AppendIndexSuffix(const Value& index, char* name);

// Reads a variable reference with an optional [index] from pos (not beyond end), writes
// the full name (at most 63 characters) into nameOut and returns the position after it.
const char* ParseVariableName(const char* pos, const char* end, char* nameOut,
                              const ExecContext& context, VBlock* vblock,
                              const ReportContext& where);

// Appends the text first..last (inclusive) as a new piece. 1, or 0 with error 256 or 252.
int AddMBlockEntry(const char* first, const char* last, MBlock* mblock,
                   const ReportContext& where);

// Release every entry (slot 0 included) / every piece.
void ReleaseVBlock(VBlock* vblock);
void ReleaseMBlock(MBlock* mblock);

// Pointer Values (type 4). iValue holds a reference that names the VBlock and the slot;
// it is resolved through where.pRun, so a handler needs only the Value. A pointer whose
// variable block has been released (a subroutine's, after the call) resolves to null.
int32_t MakeVariableRef(const VBlock& vblock, int slot);
VariableEntry* ResolvePointer(const Value& pointer, const ReportContext& where);

// Stores a whole typed value through a pointer: the entry's type, integer, real and text
// are replaced (the fields the new type does not use become 0, 0.0 and ""); its name and
// origin stay. Returns 0, storing nothing, when the pointer no longer resolves.
int StoreThroughPointer(const Value& pointer, const Value& value, const ReportContext& where);
