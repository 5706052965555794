#pragma once
// The value that follows an option word on the command line ("--root DIR").
#include <string>

// Takes argv[*i + 1] into out and moves *i onto it; false, with a one-line reason in
// error, when the option is the last word.
inline bool TakeOptionValue(int argc, char** argv, int* i, std::string* out,
                            std::string* error) {
  if (*i + 1 >= argc) {
    *error = std::string(argv[*i]) + " needs a value";
    return false;
  }
  *out = argv[++*i];
  return true;
}
