#pragma once
// Operators and built-in functions: one handler signature, and the entries of the tables
// that list them. The built-in functions' table is the builtins' (builtins/builtins.h); a
// run names the table it uses (ScriptRun::functions).
#include <array>
#include <cstdint>
#include <span>

#include "script/value.h"

struct ScriptRun;

// Handlers take the stack, the call's argument count and the run (its messages go to
// run.where), and return 1 on success or 0 on failure (after reporting why).
using Handler = int (*)(DataStack* stack, int argc, ScriptRun& run);

constexpr int32_t OK_EMPTY = 0;
constexpr int32_t OK_PREFIX = 1;
constexpr int32_t OK_BINARY = 2;
constexpr int32_t OK_FUNCTION = 3;

struct OperatorEntry {
  int32_t iKind;
  int32_t iPrecedence;
  std::array<char, 64> cName;
  int32_t iArgCount;
  Handler pHandler;
};

// A function table: entry 0 empty, the functions from entry 1 on, and an empty entry whose
// empty name ends every search.
using FunctionList = std::span<const OperatorEntry>;

// The handler of the empty entries: does nothing and succeeds.
int NoOperation(DataStack* stack, int argc, ScriptRun& run);

// The entry of a function of the table: kind 3, precedence 8 (not consulted), the name in
// capitals (at most 63 characters).
constexpr OperatorEntry FunctionEntry(const char* name, int32_t argc, Handler handler) {
  OperatorEntry e{OK_FUNCTION, 8, {}, argc, handler};
  for (int i = 0; name[i] && i < 63; ++i) e.cName[i] = name[i];
  return e;
}
constexpr OperatorEntry EMPTY_ENTRY{OK_EMPTY, 0, {}, 0, NoOperation};

// Index (from 1) of the function of the table called name (case-insensitive) and a copy of
// its entry in *entry; 0, *entry untouched, when there is none.
int LookupFunction(FunctionList table, const char* name, OperatorEntry* entry);

// A function table indexed by the first character and the length of its names, for the
// lookups of a run (every name in an expression is looked up before it is taken for a
// variable): a lookup compares only the entries of its bucket, in table order, and
// finds what LookupFunction finds. Built once per run; unindexed (every lookup a scan of
// the table) when asked so or when the table is too long for its chains.
class FunctionIndex {
 public:
  FunctionIndex(FunctionList table, bool indexed);
  // As LookupFunction(table, name, entry); length: the name's, when the caller knows it.
  int Lookup(const char* name, OperatorEntry* entry) const;
  int Lookup(const char* name, size_t length, OperatorEntry* entry) const;
  // Whether Lookup(name, length) reads no further than the length (name need not end
  // there): true when the index was built.
  bool Indexed() const { return indexed_; }

 private:
  static constexpr size_t MAX_ENTRIES = 512;
  static constexpr size_t BUCKETS = 64;
  static size_t Bucket(char first, size_t length);

  FunctionList table_;
  bool indexed_ = false;
  std::array<uint16_t, BUCKETS> head_{};  // per bucket, the first entry's place (0: none)
  std::array<uint16_t, MAX_ENTRIES> next_{};
  std::array<uint8_t, MAX_ENTRIES> length_{};  // of each entry's name (at most 64)
};
