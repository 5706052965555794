// SCAFFOLD: placeholder so that the program links while serve.cpp is built; then this
// file is deleted.
#include <cstdio>

#include "commands.h"

int RunServe(int, char**) { std::fprintf(stderr, "quivex serve: not built yet\n"); return 1; }
