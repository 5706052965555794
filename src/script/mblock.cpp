#include "script/vblock.h"

#include <cstdlib>
#include <cstring>

#include "platform/text.h"

bool MBlockHasPlace(const MBlock& mblock, const ReportContext& where) {
  if (mblock.iCount < MBLOCK_PIECES) return true;
  ReportMessage(MSG_ERROR, 256, "Out of Memory block space in AddMBlockEntry", nullptr, where);
  return false;
}

size_t MBlockTake(const MBlock& mblock, uint64_t wanted, bool* cut) {
  const size_t room = MBlockRoom(mblock);
  *cut = wanted > room;
  return *cut ? room : size_t(wanted);
}

void AddMBlockPiece(MBlock* mblock, char* piece, size_t length) {
  const int k = ++mblock->iCount;
  mblock->blocks[k] = piece;
  mblock->sizes[k] = uint32_t(length + 1);
  mblock->iBytes += length;
}

int AddMBlockEntry(const char* first, const char* last, MBlock* mblock,
                   const ReportContext& where) {
  if (*first == '\0') return 1;
  if (!MBlockHasPlace(*mblock, where)) return 0;
  bool cut = false;
  const size_t length = MBlockTake(*mblock, last >= first ? size_t(last - first + 1) : 0, &cut);
  if (cut && length == 0) {
    ReportPageOutputCut(where);
    return 0;
  }
  // Every byte of the piece is written below (its text and the NUL): no zero-filling.
  char* piece = static_cast<char*>(std::malloc(length + 1));
  if (!piece) {
    char count[24];
    FormatText(count, sizeof count, "%zu", length);
    ReportMessage(MSG_ERROR, 252, "GlobalAlloc(GPTR,%s) failed in AddMBlockEntry", count, where);
    return 0;
  }
  if (length) std::memcpy(piece, first, length);
  piece[length] = '\0';
  AddMBlockPiece(mblock, piece, length);
  if (cut) {
    ReportPageOutputCut(where);
    return 0;
  }
  return 1;
}

void ReportPageOutputCut(const ReportContext& where) {
  char limit[24];
  FormatText(limit, sizeof limit, "%zu", PAGE_OUTPUT_LIMIT);
  ReportMessage(MSG_ERROR, 209, "Page output cut at %s bytes", limit, where);
}

void ReleaseMBlock(MBlock* mblock) {
  for (int k = 1; k <= mblock->iCount && k <= MBLOCK_PIECES; ++k) {
    std::free(mblock->blocks[k]);
    mblock->blocks[k] = nullptr;
    mblock->sizes[k] = 0;
  }
  mblock->iCount = 0;
  mblock->iBytes = 0;
}
