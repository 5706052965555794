#pragma once
// The product's own texts in pages: the author credit line and the version and logo
// anchors, linking to the product's home page (core/product.h).

const char* AuthorLine();     // %QuivexAuthor%
const char* VersionAnchor();  // %QuivexVer% and the error page
const char* LogoAnchor();     // %QuivexLogo%
