// quivex: runs one request for a page as the web server would (expand), serves a
// document root over HTTP through the module (serve), or checks pages (lint).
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
               "       quivex lint [--registry FILE] [--format text|json] PATH...\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "expand") == 0) return RunExpand(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "serve") == 0) return RunServe(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "lint") == 0) return RunLint(argc - 2, argv + 2);
  return Usage();
}
