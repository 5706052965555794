// quivex: runs one request for a page as the web server would (expand), or serves a
// document root over HTTP through the module (serve).
#include <cstdio>
#include <cstring>

#include "commands.h"

static int Usage() {
  std::fprintf(stderr,
               "usage: quivex expand PAGE [--registry FILE] [--extension] [--headers]\n"
               "                          [--var NAME=VALUE]... [--query TEXT] [--data TEXT]"
               " [--debug]\n"
               "       quivex serve [--root DIR] [--listen HOST:PORT] [--registry FILE]"
               " [--threads N] [--debug]\n"
               "                    [--max-body BYTES] [--timeout S] [--page-threads N]"
               " [--user NAME]\n"
               "                    [--max-unsent BYTES]  (memory of unsent answers,"
               " default 256 MiB)\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "expand") == 0) return RunExpand(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "serve") == 0) return RunServe(argc - 2, argv + 2);
  return Usage();
}
