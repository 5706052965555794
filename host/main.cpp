// quivex: runs one request for a page as the web server would (expand), or serves a
// document root over HTTP through the module (serve).
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "system.h"

static int Usage() {
  std::fprintf(stderr,
               "usage: quivex expand PAGE [--registry FILE] [--extension] [--headers]\n"
               "                          [--var NAME=VALUE]... [--query TEXT] [--data TEXT]"
               " [--debug]\n"
               "       quivex serve [--root DIR] [--listen HOST:PORT] [--registry FILE]"
               " [--threads N] [--debug]\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (!StartProcessServices()) {
    std::fprintf(stderr, "quivex: the sockets library cannot start\n");
    return 1;
  }
  if (std::strcmp(argv[1], "expand") == 0) return RunExpand(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "serve") == 0) return RunServe(argc - 2, argv + 2);
  return Usage();
}
