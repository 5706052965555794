#include "expander/product_anchors.h"

#include "core/product.h"

const char* AuthorLine() {
  return "&copy; <a href=\"mailto:authors@quivex.example.org\">The Quivex authors</a>, 1996.";
}

const char* VersionAnchor() { return QUIVEX_VERSION_ANCHOR; }

const char* LogoAnchor() {
  return "<a href=\"" QUIVEX_PRODUCT_PAGE "\"><img src=\"/QuivexR.GIF\" alt=\"Quivex enhanced "
         "web site\" border=0></a>";
}
