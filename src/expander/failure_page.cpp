#include "expander/failure_page.h"

#include <array>

#include "core/product.h"

namespace {

// Each page is a hand-over without a header side file: its text, then an empty path
// (expander/hand_over.h).
#define QUIVEX_ERROR_PAGE(id, message)                                              \
  "<html><head><title>Quivex Error #" #id "</title></head><body><hr><h2>" message \
  "</h2><hr><h4>" QUIVEX_VERSION_ANCHOR "</h4></body></html>\0"

constexpr const char* kFailed = "500 Internal Server Error";
constexpr const char* kNotFound = "404 Not Found";

struct FailurePage {
  int id;
  const char* status;
  const char* text;
};

constexpr std::array<FailurePage, 9> kPages = {{
    {202, kNotFound, QUIVEX_ERROR_PAGE(202, "File not found")},
    {203, kFailed, QUIVEX_ERROR_PAGE(203, "Failed opening the page in Quivexpand()")},
    {204, kFailed, QUIVEX_ERROR_PAGE(204, "The page is too large.")},
    {205, kFailed, QUIVEX_ERROR_PAGE(205, "Out of memory - the page was not expanded")},
    {206, kFailed, QUIVEX_ERROR_PAGE(206, "ReadFile() failed - the page was not expanded")},
    {207, kFailed, QUIVEX_ERROR_PAGE(207, "Out of memory - the page was not expanded")},
    {298, kFailed, QUIVEX_ERROR_PAGE(298, "Out of memory - Quivexecute output lost")},
    {299, kFailed, QUIVEX_ERROR_PAGE(299, "Quivexecute returned no memory block")},
    {302, kNotFound, QUIVEX_ERROR_PAGE(302, "Not a page")},
}};

}  // namespace

const char* FailurePageText(int id) {
  for (const FailurePage& page : kPages)
    if (page.id == id) return page.text;
  // The recursion ends because kPages has a row for 299; without that row an unknown id would make
  // this function call itself without end.
  return FailurePageText(299);
}

// Compares addresses, not characters, so a copy of a page's text gives null; pass on the very
// pointer FailurePageText returned.
const char* FailurePageStatus(const void* text) {
  for (const FailurePage& page : kPages)
    if (page.text == text) return page.status;
  return nullptr;
}

int FailurePageId(const void* text) {
  for (const FailurePage& page : kPages)
    if (page.text == text) return page.id;
  return 0;
}
