// SCAFFOLD: placeholder so that the program links while expand.cpp is built; then this
// file is deleted.
#include <cstdio>

#include "commands.h"

int RunExpand(int, char**) { std::fprintf(stderr, "quivex expand: not built yet\n"); return 1; }
