#include "script/run_resources.h"

// A pointer's iValue: serial number in bits 7..30, slot in bits 0..6.
constexpr uint32_t SLOT_BITS = 7;
constexpr uint32_t SLOT_MASK = (1u << SLOT_BITS) - 1;
constexpr uint32_t SERIAL_MASK = (1u << 24) - 1;

bool AttachVBlock(RunResources* run, VBlock* vblock) {
  vblock->serial = 0;
  for (VBlock*& place : run->liveBlocks) {
    if (place) continue;
    run->lastSerial = (run->lastSerial + 1) & SERIAL_MASK;
    // Serial 0 means not attached, so after 16777215 the count restarts at 1.
    if (run->lastSerial == 0) run->lastSerial = 1;
    vblock->serial = run->lastSerial;
    place = vblock;
    return true;
  }
  return false;
}

void DetachVBlock(RunResources* run, VBlock* vblock) {
  for (VBlock*& place : run->liveBlocks)
    if (place == vblock) place = nullptr;
  vblock->serial = 0;
}

int32_t MakeVariableRef(const VBlock& vblock, int slot) {
  // Serial 3 and slot 5 give 3 * 128 + 5 = 389; ResolvePointer splits it again with the same shift
  // and mask.
  return int32_t(((vblock.serial & SERIAL_MASK) << SLOT_BITS) | (uint32_t(slot) & SLOT_MASK));
}

VariableEntry* ResolvePointer(const Value& pointer, const RunResources& run) {
  if (pointer.iType != VT_POINTER) return nullptr;
  const uint32_t ref = uint32_t(pointer.iValue);
  const uint32_t serial = ref >> SLOT_BITS;
  const int slot = int(ref & SLOT_MASK);
  if (serial == 0) return nullptr;
  for (VBlock* block : run.liveBlocks) {
    if (!block || block->serial != serial) continue;
    if (slot > block->iLast || slot >= VBLOCK_SLOTS) return nullptr;
    // What a pointer designates may be written: a borrowed entry becomes the block's own.
    return OwnEntry(block, slot, nullptr);
  }
  return nullptr;
}

// Before entry is written, every live block that borrows it takes its copy, so that a
// subroutine keeps the value its caller's variable had when it was called.
static bool GiveBorrowersCopies(const VariableEntry* entry, const RunResources& run) {
  for (VBlock* block : run.liveBlocks) {
    if (!block) continue;
    for (int s = 0; s <= block->iInherited && s < VBLOCK_SLOTS; ++s)
      if (block->entries[size_t(s)] == entry && IsBorrowed(*block, s) &&
          !OwnEntry(block, s, nullptr))
        return false;
  }
  return true;
}

int StoreThroughPointer(const Value& pointer, const Value& value, const RunResources& run) {
  VariableEntry* entry = ResolvePointer(pointer, run);
  if (!entry || !GiveBorrowersCopies(entry, run)) return 0;
  Value& target = entry->vValue;
  ClearValue(&target);
  target.iType = value.iType;
  switch (value.iType) {
    case VT_INT: target.iValue = value.iValue; break;
    case VT_REAL: target.dValue = value.dValue; break;
    case VT_STRING: target.cValue = value.cValue; break;
    case VT_POINTER:
      target.iValue = value.iValue;
      target.cValue = value.cValue;
      break;
    default: break;
  }
  return 1;
}
