#include "expander/product_anchors.h"

#ifndef QUIVEX_HOME_URL
#define QUIVEX_HOME_URL "https://quivex.example.org"
#endif

#define QUIVEX_PRODUCT_PAGE QUIVEX_HOME_URL "/Quivex/"

const char* AuthorLine() {
  return "&copy;<a href=\"mailto:authors@quivex.example.org\">The Quivex authors</a>, 1996.";
}

const char* VersionAnchor() { return "<a href=\"" QUIVEX_PRODUCT_PAGE "\">Quivex/2.17</a>"; }

const char* LogoAnchor() {
  return "<a href=\"" QUIVEX_PRODUCT_PAGE "\"><img src=\"/QuivexR.GIF\" alt=\"Quivex enhanced "
         "web site\" border=0></a>";
}
