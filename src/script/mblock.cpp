#include "script/vblock.h"

#include <cstdlib>
#include <cstring>

#include "platform/text.h"

int AddMBlockEntry(const char* first, const char* last, MBlock* mblock,
                   const ReportContext& where) {
  if (*first == '\0') return 1;
  if (mblock->iCount >= MBLOCK_PIECES) {
    ReportMessage(MSG_ERROR, 256, "Out of Memory block space in AddMBlockEntry", nullptr, where);
    return 0;
  }
  const size_t length = last >= first ? size_t(last - first + 1) : 0;
  char* piece = static_cast<char*>(std::calloc(length + 1, 1));
  if (!piece) {
    char count[24];
    FormatText(count, sizeof count, "%zu", length);
    ReportMessage(MSG_ERROR, 252, "GlobalAlloc(GPTR,%s) failed in AddMBlockEntry", count, where);
    return 0;
  }
  if (length) std::memcpy(piece, first, length);
  const int k = ++mblock->iCount;
  mblock->blocks[k] = piece;
  mblock->sizes[k] = uint32_t(length + 1);
  return 1;
}

void ReleaseMBlock(MBlock* mblock) {
  for (int k = 1; k <= mblock->iCount && k <= MBLOCK_PIECES; ++k) {
    std::free(mblock->blocks[k]);
    mblock->blocks[k] = nullptr;
    mblock->sizes[k] = 0;
  }
  mblock->iCount = 0;
}
