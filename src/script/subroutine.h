#pragma once
// How CALL finds a subroutine, for the interpreter and for whoever inspects a page's
// definitions the way CALL sees them.
#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "script/exec_context.h"
#include "script/vblock.h"

constexpr int MAX_PARAMETERS = 32;  // names of a definition's list; the rest is ignored
constexpr int BODY_LIMIT = 8192;     // characters of a body; a line feed is added
constexpr int HEADER_SIZE = 256;     // a header as message context: 255 characters

// A subroutine as CALL runs it: its header, and a copy of its body that the call's level
// reads as a text of its own.
struct Definition {
  std::array<char, HEADER_SIZE> header{};  // name and parameter list
  std::array<char, BODY_LIMIT + 2> body{};  // the text, a line feed and the NUL
  size_t bodyLength = 0;
  const char* pPageBody = nullptr;  // where the body lies in the page's text; null for a
                                    // registry subroutine
};

// A definition of the page that a CALL found, by the called name as the CALL wrote it.
struct KnownDefinition {
  std::array<char, NAME_SIZE> called{};
  std::string_view header;  // in the page's text
  std::unique_ptr<const Definition> definition;
};

// The page definitions a run's CALLs found, so that a later CALL of the same name finds
// it again without reading the page (the page's text does not change during a run). For
// one text: kept for another text, or after Clear, nothing is found. At most CAPACITY
// names; a CALL of any other name searches the page each time.
class DefinitionMemo {
 public:
  static constexpr int CAPACITY = 16;
  // What a CALL of called found in the page's text `page` before, or null.
  const KnownDefinition* Find(const char* called, const ExecContext& page) const;
  // Keeps a copy of def for CALLs of called in page; the copy, or null when it is not kept.
  const Definition* Keep(const char* called, const ExecContext& page, const Definition& def,
                         std::string_view header);
  void Clear();

 private:
  const char* textStart_ = nullptr;
  const char* textEnd_ = nullptr;
  int count_ = 0;
  std::array<KnownDefinition, CAPACITY> known_;
};

// The called name of a CALL whose arguments start after the keyword: from the first
// non-blank up to the first "(" of the rest of the text (a blank before it belongs to the
// name). False when there is no "(" or the name has 64 characters or more (error 291).
bool ReadCalledName(const char* afterKeyword, const ExecContext& context, const char** name,
                    const char** parenthesis);

// The next block from `from` on that begins with SUBROUTINE. The first search of a page
// (first true) counts blocks that begin with RETURN as nesting, so that the SUBROUTINE block
// after such a block is passed over; later searches take every SUBROUTINE block.
const char* NextDefinitionBlock(const char* from, const ExecContext& context, bool first);

// The header after the word SUBROUTINE at q: the name, then everything up to the ")" that
// closes a list opened right after it (parentheses inside quotes do not count); without a
// list, the name and the one character after it.
std::string_view ReadSubroutineHeader(const char* q, const ExecContext& context);

// True when a definition's header serves CALL name: it begins with the name, without
// regard to case.
bool HeaderServesCall(std::string_view header, std::string_view called);

// Parameter names from the header's list (at most MAX_PARAMETERS). False when the list is
// missing or malformed (error 293).
bool ReadSubroutineParameters(std::string_view header, char (*names)[NAME_SIZE], int* count);

// The first value of the registry key "Subroutines" that serves CALL called and can be
// read, as CALL takes it for a page without definitions: its name (the header) into
// header. False when there is none.
bool FindRegistrySubroutine(const char* called, char* header, size_t cap);
