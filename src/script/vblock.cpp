#include "script/vblock.h"

#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/text.h"
#include "script/evaluation.h"
#include "script/script_run.h"

constexpr int LAST_SYSTEM_SLOT = 10;

// Slots 1..8 take a field of the current UTC time, 9 the tick count, 10 the memory load.
static void RefreshSystemVariable(int slot, Value* v) {
  if (slot == 9) {
    // Counts from 2^31 on show up as negative integers.
    v->iValue = int32_t(TickCount32());
    return;
  }
  if (slot == 10) {
    v->iValue = int32_t(MemoryLoadPercent());
    return;
  }
  const SystemTime t = UtcTimeNow();
  const uint16_t fields[8] = {t.wYear,   t.wMonth,  t.wDayOfWeek, t.wDay,
                              t.wHour,   t.wMinute, t.wSecond,    t.wMilliseconds};
  // Only iValue is written, so the entry must already have the integer type. Slot 4 reads
  // fields[3], the day of the month.
  v->iValue = fields[slot - 1];
}

// Whether the stored name is name (NUL-terminated, at most 63 characters: a reference is
// cut to that), without regard to ASCII case; the two are walked together up to the first
// difference, so the name is never measured.
static bool StoredNameIsText(const std::array<char, NAME_SIZE>& stored, const char* name) {
  for (size_t i = 0; i < stored.size(); ++i) {
    const char a = stored[i], b = name[i];
    if (b == '\0') return a == '\0';
    if (a != b && AsciiUpper(a) != AsciiUpper(b)) return false;
  }
  return name[stored.size()] == '\0';
}

int LookupVariable(const char* name, VBlock* vblock, int warn, const ReportContext& where) {
  for (int s = vblock->iLast; s >= 1; --s) {
    VariableEntry* e = vblock->entries[s];
    if (!e || !StoredNameIsText(e->cName, name)) continue;
    if (s <= LAST_SYSTEM_SLOT) {
      // The refresh is a write: a borrowed system variable is refreshed in a copy.
      if (IsBorrowed(*vblock, s)) e = OwnEntry(vblock, s, &where);
      if (e) RefreshSystemVariable(s, &e->vValue);
    }
    return s;
  }
  if (warn) ReportMessage(MSG_WARNING, 152, "Undefined variable '%s' used", name, where);
  return 0;
}

EntryPool::~EntryPool() {
  while (count > 0) delete free[size_t(--count)];
}

// A zero-filled entry: one the pool gave back, else a new one (null when none can be had).
static VariableEntry* TakeEntry(EntryPool* pool) {
  if (!pool || pool->count == 0) return new (std::nothrow) VariableEntry{};
  VariableEntry* e = pool->free[size_t(--pool->count)];
  e->cOrigin.fill('\0');
  e->cName.fill('\0');
  return e;
}

static void GiveBackEntry(EntryPool* pool, VariableEntry* e) {
  if (pool && pool->count < EntryPool::CAPACITY) {
    pool->free[size_t(pool->count++)] = e;
  } else {
    delete e;
  }
}

// A fresh entry for the block's next slot, not yet placed there; null, with the message,
// when the block is full (257) or no memory is left (259).
static VariableEntry* NewSlotEntry(VBlock* vblock, const ReportContext& where) {
  if (vblock->iLast >= VBLOCK_SLOTS - 1) {
    ReportMessage(MSG_ERROR, 257, "Out of Variable space in AddVBlockEntry", nullptr, where);
    return nullptr;
  }
  VariableEntry* e = TakeEntry(vblock->pool);
  if (!e)
    ReportMessage(MSG_ERROR, 259, "GlobalAlloc(GPTR,) failed in AddVBlockEntry", nullptr, where);
  return e;
}

int AddVBlockEntry(const char* origin, const char* name, const Value& value, VBlock* vblock,
                   const ReportContext& where) {
  const int found = LookupVariable(name, vblock, 0, where);
  if (found > 0) {
    VariableEntry* e = OwnEntry(vblock, found, &where);
    if (!e) return 0;
    CopyValue(&e->vValue, value);
    return 1;
  }
  VariableEntry* e = NewSlotEntry(vblock, where);
  if (!e) return 0;
  CopyText(e->cOrigin, origin ? origin : "");
  AsciiUpperInPlace(e->cOrigin.data());
  CopyText(e->cName, name);
  AsciiUpperInPlace(e->cName.data());
  CopyValue(&e->vValue, value);
  vblock->entries[++vblock->iLast] = e;
  return 1;
}

VariableEntry* AppendVBlockEntry(const char* origin, const char* name, VBlock* vblock,
                                 const ReportContext& where) {
  VariableEntry* e = NewSlotEntry(vblock, where);
  if (!e) return nullptr;
  CopyText(e->cOrigin, origin);
  AsciiUpperInPlace(e->cOrigin.data());
  CopyText(e->cName, name);
  AsciiUpperInPlace(e->cName.data());
  ClearValue(&e->vValue);
  vblock->entries[++vblock->iLast] = e;
  return e;
}

int AppendVBlockCopy(const VariableEntry& from, VBlock* vblock, const ReportContext& where) {
  VariableEntry* e = NewSlotEntry(vblock, where);
  if (!e) return 0;
  // Names are stored upper-cased with zeros after them, so the whole array is the copy.
  e->cName = from.cName;
  CopyValue(&e->vValue, from.vValue);
  vblock->entries[++vblock->iLast] = e;
  return 1;
}

VariableEntry* OwnEntry(VBlock* vblock, int s, const ReportContext* where) {
  VariableEntry* borrowed = vblock->entries[size_t(s)];
  if (!IsBorrowed(*vblock, s) || !borrowed) return borrowed;
  VariableEntry* e = TakeEntry(vblock->pool);
  if (!e) {
    if (where)
      ReportMessage(MSG_ERROR, 259, "GlobalAlloc(GPTR,) failed in AddVBlockEntry", nullptr,
                    *where);
    return nullptr;
  }
  e->cName = borrowed->cName;
  CopyValue(&e->vValue, borrowed->vValue);
  vblock->entries[size_t(s)] = e;
  vblock->borrowed[size_t(s)] = 0;
  return e;
}

void InheritPredefined(const VBlock& caller, VBlock* sub, bool borrow, const ReportContext& where) {
  for (int s = 0; s <= caller.iLast && s < VBLOCK_SLOTS; ++s) {
    VariableEntry* e = caller.entries[size_t(s)];
    if (!e || (e->cOrigin[0] == '\0' && s > caller.iInherited)) continue;
    if (!borrow) {
      AppendVBlockCopy(*e, sub, where);
      continue;
    }
    // The caller's slots cannot outnumber the block's.
    ++sub->iLast;
    sub->entries[size_t(sub->iLast)] = e;
    sub->borrowed[size_t(sub->iLast)] = 1;
  }
  sub->iInherited = sub->iLast;
}

namespace {

// Reads a variable reference for a script run: the index is evaluated with the run's
// variables, and messages go to the run's reporting context.
class ReferenceBackend {
 public:
  ReferenceBackend(ScriptRun& run, VBlock* vblock) : run_(run), vblock_(vblock) {}

  const char* Index(const char* from, const char* end, Value* index) {
    return EvaluateExpression(from, end, run_, index, vblock_, EVAL_PLAIN);
  }
  bool Suffix(const Value& index, char* name) { return AppendIndexSuffix(index, name); }
  void Report(const char*, uint32_t kind, int id, const char* format, const char* arg) {
    ReportMessage(kind, id, format, arg, run_.where);
  }

 private:
  ScriptRun& run_;
  VBlock* const vblock_;
};

}  // namespace

bool AppendIndexSuffix(const Value& index, char* name) {
  // Holds the longest string index: 1023 characters, two brackets and the NUL.
  char suffix[VALUE_TEXT_SIZE + 2];
  if (index.iType == VT_INT) {
    // 7 gives [007] and 1234 gives [1234]. The string "7" gives [7], so it names a different
    // element from the integer 7.
    FormatText(suffix, sizeof suffix, "[%03i]", index.iValue);
  } else if (index.iType == VT_STRING) {
    FormatText(suffix, sizeof suffix, "[%s]", index.cValue.data());
    AsciiUpperInPlace(suffix);
  } else {
    return false;
  }
  AppendText(name, NAME_SIZE, suffix);
  return true;
}

const char* ParseVariableName(const char* pos, const char* end, char* nameOut, ScriptRun& run,
                              VBlock* vblock) {
  ReferenceBackend backend(run, vblock);
  return ReadVariableReference(pos, end, nameOut, backend);
}

void ReleaseVBlock(VBlock* vblock) {
  for (int s = 0; s <= vblock->iLast && s < VBLOCK_SLOTS; ++s) {
    if (vblock->entries[s] && !IsBorrowed(*vblock, s))
      GiveBackEntry(vblock->pool, vblock->entries[s]);
    vblock->entries[s] = nullptr;
    vblock->borrowed[s] = 0;
  }
  vblock->iLast = -1;
}
