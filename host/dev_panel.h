#pragma once
// The panel that quivex serve --dev appends to an expanded page that gave messages or whose
// script stopped early: each message (id, text, the page's path below the root, line and
// column, the source line with the place marked), then what quivex lint finds on the page.
// Plain HTML and CSS in one element, needing nothing from elsewhere; every text in it is
// escaped. It comes after the page's own markup, which it leaves as it is.
#include <string>
#include <string_view>
#include <vector>

struct PanelEntry {
  std::string id;        // "E273", "W152", "L202"
  std::string severity;  // "error", "warning", "information"
  std::string text;
  int line = 0;          // 1-based; 0 when not known
  int column = 0;
};

struct PanelInput {
  std::string page;    // the page's path as shown: below the document root
  std::string source;  // the page file's text, for the source lines
  std::vector<PanelEntry> messages;  // what the expansion reported, in order
  bool stopped = false;              // the script stopped early: stop says why and where
  PanelEntry stop;
  std::vector<PanelEntry> lint;      // what quivex lint finds on the page
  bool lintRan = true;               // false: the page could not be read for it
};

std::string BuildDevPanel(const PanelInput& input);

// Line number `line` (1-based) of text without its line break; "" past the end.
std::string_view SourceLine(std::string_view text, int line);
