#pragma once
// The product's name and version, and its home page: the filter's and the extension's
// descriptions, the version anchor of pages (%QuivexVer%), the error pages and the
// extension's diagnostic page. The version is the project's own (the build passes it as
// QUIVEX_VERSION), the home page the build setting QUIVEX_HOME_URL. Literals, so that the
// constant error pages can be put together when the module is built.
#ifndef QUIVEX_VERSION
#error "QUIVEX_VERSION is defined by the build: the project's version"
#endif
#ifndef QUIVEX_HOME_URL
#define QUIVEX_HOME_URL "https://quivex.example.org"
#endif

#define QUIVEX_PRODUCT "Quivex/" QUIVEX_VERSION
#define QUIVEX_PRODUCT_PAGE QUIVEX_HOME_URL "/Quivex/"
#define QUIVEX_VERSION_ANCHOR "<a href=\"" QUIVEX_PRODUCT_PAGE "\">" QUIVEX_PRODUCT "</a>"
