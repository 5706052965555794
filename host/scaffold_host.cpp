// SCAFFOLD: placeholders so that the program links while expand.cpp and serve.cpp are
// built; then this file is deleted.
#include <cstdio>

#include "commands.h"

int RunExpand(int, char**) { std::fprintf(stderr, "quivex expand: not built yet\n"); return 1; }
int RunServe(int, char**) { std::fprintf(stderr, "quivex serve: not built yet\n"); return 1; }
