#pragma once
// Script variables (VBlock) and output pieces (MBlock) of one page expansion.
#include <array>
#include <cstdint>

#include "platform/text.h"
#include "script/value.h"

struct ScriptRun;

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

// Entries that a run's released variable blocks gave back, for the blocks it makes later
// (every CALL makes one and releases it): taken again instead of allocated. Holds at most
// its capacity; what does not fit is freed. The run releases what is left when it ends.
struct EntryPool {
  EntryPool() = default;
  ~EntryPool();
  EntryPool(const EntryPool&) = delete;
  EntryPool& operator=(const EntryPool&) = delete;

  static constexpr int CAPACITY = 256;
  int count = 0;
  std::array<VariableEntry*, CAPACITY> free;
};

struct VBlock {
  int32_t iLast = -1;  // last used slot, -1 when empty
  std::array<VariableEntry*, VBLOCK_SLOTS> entries{};
  uint32_t serial = 0;  // identifies this block in pointer Values (see run_resources.h)
  // A subroutine's block: its last slot holding a copy of a predefined variable (those
  // copies have the empty origin), so that a call made from inside the subroutine copies
  // them on. -1 in a page's block.
  int32_t iInherited = -1;
  EntryPool* pool = nullptr;  // where its entries come from and go back to; null: the heap
  // borrowed[s] is 1 while slot s (0..iInherited) holds the caller's own entry of a
  // predefined variable instead of a copy: a subroutine block starts so, and takes a copy
  // of its own (OwnEntry) before anything is written into the slot or its system value is
  // refreshed. Until then the slot reads as a copy would: its value is the caller's, which
  // does not change while the call lasts unless it is written through a pointer, and that
  // write gives every borrower its copy first (run_resources.h). A borrowed entry is the
  // caller's to release, and its origin is read as empty, as a copy's is.
  std::array<uint8_t, VBLOCK_SLOTS> borrowed{};
};

// Whether slot s of vblock holds an entry the block borrowed.
inline bool IsBorrowed(const VBlock& vblock, int s) {
  return s >= 0 && s < VBLOCK_SLOTS && vblock.borrowed[size_t(s)] != 0;
}

// The entry of slot s (a used slot) as the block's own: a borrowed one is first replaced
// by a copy (name and value, empty origin) from the block's pool. Null, with error 259
// where `where` is given, when no entry can be had; the slot then stays borrowed.
VariableEntry* OwnEntry(VBlock* vblock, int s, const ReportContext* where);

// Fills an empty subroutine block with the predefined variables of its caller's, slot for
// slot as copies would go: the entries that have an origin and the caller's own inherited
// ones, borrowed when borrow is true (the block must then be one that pointers can find,
// see run_resources.h), copied otherwise. Sets iInherited.
void InheritPredefined(const VBlock& caller, VBlock* sub, bool borrow, const ReportContext& where);

struct PieceChunk;  // mblock.cpp

struct MBlock {
  int32_t iCount = 0;
  // blocks[k] is piece k (1..16384): a NUL-terminated text of sizes[k] bytes (its length
  // plus the NUL), in an allocation of its own, or carved (carved[k] not 0) from one of
  // the chunks that the MBlock allocates for its small pieces, so that the pieces of a
  // loop's passes cost no allocation each. Only places 1..iCount are ever read, so the
  // places are left unset until a piece is added (a run adds a few dozen).
  std::array<char*, MBLOCK_PIECES + 1> blocks;
  std::array<uint32_t, MBLOCK_PIECES + 1> sizes;
  std::array<uint8_t, MBLOCK_PIECES + 1> carved;
  uint64_t iBytes = 0;  // text held by the pieces, at most PAGE_OUTPUT_LIMIT
  PieceChunk* chunks = nullptr;  // newest first
};

// The bytes the MBlock can still take before PAGE_OUTPUT_LIMIT.
inline size_t MBlockRoom(const MBlock& mblock) {
  return mblock.iBytes >= PAGE_OUTPUT_LIMIT ? 0 : size_t(PAGE_OUTPUT_LIMIT - mblock.iBytes);
}

// ASCII letter, digit, '_' or '$'.
inline bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$';
}

// Whether a stored name (NUL-terminated when shorter than its array) is the name of
// `length` characters, without regard to ASCII case. Compared character by character, so
// that a name that differs early costs a byte or two, whatever the lengths.
template <size_t N>
bool StoredNameIs(const std::array<char, N>& stored, const char* name, size_t length) {
  if (length > N) return false;
  for (size_t i = 0; i < length; ++i) {
    const char a = stored[i], b = name[i];
    if (a == '\0') return false;
    if (a != b && AsciiUpper(a) != AsciiUpper(b)) return false;
  }
  return length == N || stored[length] == '\0';
}

// Slot 1..iLast of the variable called name (case-insensitive), refreshing a system
// variable (slots 1..10) first; 0 when there is none (warning 152 when warn is not 0).
int LookupVariable(const char* name, VBlock* vblock, int warn, const ReportContext& where);

// Gives the variable `name` a copy of value, creating it (origin may be null: empty) when
// it does not exist. 1, or 0 with error 257 or 259.
int AddVBlockEntry(const char* origin, const char* name, const Value& value, VBlock* vblock,
                   const ReportContext& where);

// A new variable `name` of the empty Value (every byte zero) in the next slot, for a
// block known to hold no variable of that name: not looked up. Null, with the message
// AddVBlockEntry gives, when there is no slot or no memory.
VariableEntry* AppendVBlockEntry(const char* origin, const char* name, VBlock* vblock,
                                 const ReportContext& where);

// AddVBlockEntry(nullptr, from's name, from's value) for a block that holds no variable of
// that name (a subroutine's block being filled from its caller's, whose names differ):
// the name is not looked up, the entry goes into the next slot.
int AppendVBlockCopy(const VariableEntry& from, VBlock* vblock, const ReportContext& where);

// Appends to name (cut to 63 characters) the suffix of an evaluated array index: "[%03i]"
// for an integer, "[%s]" upper-cased for a string. False, name unchanged, for an index of
// any other type (error 281 for the caller to report).
bool AppendIndexSuffix(const Value& index, char* name);

// Reads a variable reference with an optional [index] from pos (not beyond end), writes
// the full name (at most 63 characters) into nameOut and returns the position after it.
// The index is evaluated with the run's variables vblock.
const char* ParseVariableName(const char* pos, const char* end, char* nameOut, ScriptRun& run,
                              VBlock* vblock);

// Appends the text first..last (inclusive) as a new piece. 1, or 0 with error 256 or 252,
// or error 209 when the text had to be cut at PAGE_OUTPUT_LIMIT.
int AddMBlockEntry(const char* first, const char* last, MBlock* mblock,
                   const ReportContext& where);

// The two halves of adding a piece, for a caller that fills it itself (FILE): whether the
// MBlock has a place for one more (false with error 256), and the piece appended, an
// allocation of length + 1 zero-filled bytes that the MBlock owns from then on.
bool MBlockHasPlace(const MBlock& mblock, const ReportContext& where);
void AddMBlockPiece(MBlock* mblock, char* piece, size_t length);

// How much of a text of `wanted` bytes the MBlock can still take; *cut tells whether that
// is less.
size_t MBlockTake(const MBlock& mblock, uint64_t wanted, bool* cut);

// Release every entry (slot 0 included; to the block's pool when it has one) / every piece.
void ReleaseVBlock(VBlock* vblock);
void ReleaseMBlock(MBlock* mblock);
