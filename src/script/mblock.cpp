#include "script/vblock.h"

#include <cstdlib>
#include <cstring>
#include <new>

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

// Chunks of PIECE_CHUNK_BYTES that pieces of at most CARVED_PIECE_LIMIT bytes are carved
// from, one after the other; released with the MBlock.
struct PieceChunk {
  PieceChunk* next;
  size_t used;
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

constexpr size_t PIECE_CHUNK_BYTES = 16384;
constexpr size_t CARVED_PIECE_LIMIT = 1024;

// Room for a piece of `bytes` in the newest chunk, or in a new one; null for a larger
// piece, or when no chunk can be had (the piece is then allocated alone).
char* CarvePiece(MBlock* mblock, size_t bytes) {
  if (bytes > CARVED_PIECE_LIMIT) return nullptr;
  PieceChunk* chunk = mblock->chunks;
  if (!chunk || PIECE_CHUNK_BYTES - chunk->used < bytes) {
    void* raw = std::malloc(sizeof(PieceChunk) + PIECE_CHUNK_BYTES);
    if (!raw) return nullptr;
    chunk = new (raw) PieceChunk{mblock->chunks, 0};
    mblock->chunks = chunk;
  }
  char* piece = chunk->Data() + chunk->used;
  chunk->used += bytes;
  return piece;
}

void AddPiece(MBlock* mblock, char* piece, size_t length, bool carved) {
  const int k = ++mblock->iCount;
  mblock->blocks[k] = piece;
  mblock->sizes[k] = uint32_t(length + 1);
  mblock->carved[k] = carved ? 1 : 0;
  mblock->iBytes += length;
}

}  // namespace

void AddMBlockPiece(MBlock* mblock, char* piece, size_t length) {
  AddPiece(mblock, piece, length, false);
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
  char* piece = CarvePiece(mblock, length + 1);
  const bool carved = piece != nullptr;
  if (!carved) piece = static_cast<char*>(std::malloc(length + 1));
  if (!piece) {
    char count[24];
    FormatText(count, sizeof count, "%zu", length);
    ReportMessage(MSG_ERROR, 252, "GlobalAlloc(GPTR,%s) failed in AddMBlockEntry", count, where);
    return 0;
  }
  if (length) std::memcpy(piece, first, length);
  piece[length] = '\0';
  AddPiece(mblock, piece, length, carved);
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
    if (!mblock->carved[k]) std::free(mblock->blocks[k]);
    mblock->blocks[k] = nullptr;
    mblock->sizes[k] = 0;
  }
  while (PieceChunk* chunk = mblock->chunks) {
    mblock->chunks = chunk->next;
    std::free(chunk);
  }
  mblock->iCount = 0;
  mblock->iBytes = 0;
}
