#pragma once
// The output buffer of one expansion: the tag-expanded text. It starts as large as the page
// text buffer and grows when the expansion is longer; when growing fails the rest of the
// output is cut (error 207, once). Nothing is ever written past its end.
#include <cstddef>
#include <string_view>

#include "platform/isapi.h"

struct PageContext;

// The memory of the text, which knows where it came from: process memory, which it frees
// itself, or blocks of the server's AllocMem, which stay the server's (the server frees
// them with the request). The text is always NUL-terminated at Length().
class OutputBuffer {
 public:
  enum class Source { ProcessHeap, AllocMem };

  OutputBuffer() = default;
  ~OutputBuffer() { Release(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // A block of size bytes holding the empty text, from source (AllocMem: pfc's). False,
  // holding nothing, when it cannot be had.
  bool Allocate(Source source, HTTP_FILTER_CONTEXT* pfc, size_t size);
  // Moves the text into a block of size bytes (more than it has). A block of AllocMem
  // cannot be resized: the text is copied into a new one and the old one stays with the
  // server. False, the text where it was, when no block can be had.
  bool Resize(size_t size);
  // The block for its next owner (the text of AllocMem goes to the server) as a hand-over
  // without a header side file (expander/hand_over.h); the buffer holds nothing afterwards.
  char* HandOver();
  // Frees process memory; holds nothing afterwards.
  void Release();

  // n more bytes written at End() (within the room the caller reserved), terminated.
  void Advance(size_t n) {
    length_ += n;
    text_[length_] = '\0';
  }
  char* End() { return text_ + length_; }
  const char* Text() const { return text_; }
  size_t Length() const { return length_; }
  size_t Size() const { return size_; }
  Source From() const { return source_; }

  // A growth failed (207) or the output limit was reached (209): the rest is cut.
  bool Cut() const { return cut_; }
  void MarkCut() { cut_ = true; }

 private:
  char* NewBlock(size_t size) const;

  char* text_ = nullptr;
  size_t size_ = 0;
  size_t length_ = 0;
  Source source_ = Source::ProcessHeap;
  HTTP_FILTER_CONTEXT* pfc_ = nullptr;
  bool cut_ = false;
};

// Step 10: process memory when the page is executed (the script reads the text, then it is
// freed), otherwise a block of pfc->AllocMem (the text is the result). False, with error
// 207 reported, when it cannot be had.
bool AllocateOutputBuffer(PageContext* page, size_t size);

// Appends text, growing the buffer as needed; cuts it when growing fails.
void AppendOutput(PageContext* page, std::string_view text);

// Room for at least `want` more bytes and the terminator, growing when needed. Returns the
// bytes writable at End() (terminator included), which may be less when growing failed.
size_t ReserveOutput(PageContext* page, size_t want);
