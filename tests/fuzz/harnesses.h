#pragma once
// Fuzzing harnesses: each takes arbitrary bytes and runs one input of the module with them.
// They are built twice: into libFuzzer programs (make fuzz, with sanitizers) and into the
// replay test of make test, which runs every saved corpus input through them.
#include <cstddef>
#include <cstdint>

// A page file and, after the first "\n[==ini==]\n" in the data, the page's .ini file,
// expanded through Quivexpand in filter mode.
int FuzzExpandPage(const uint8_t* data, size_t size);
// One expression through EvaluateExpression with a few variables defined.
int FuzzEvaluate(const uint8_t* data, size_t size);
// Script text through Quivexecute (commands, loops, subroutines).
int FuzzExecute(const uint8_t* data, size_t size);
// An INI file's text read with every reader call.
int FuzzIniReader(const uint8_t* data, size_t size);
// A registry file's text loaded and every key and value of it enumerated.
int FuzzRegistryReader(const uint8_t* data, size_t size);
// The same input as FuzzExpandPage through the page checker (quivex lint); the replay
// test runs the expansion and script corpora through it.
int FuzzLintPage(const uint8_t* data, size_t size);
// Bytes from a client through the host's request handling: parsed as HTTP requests, the
// URL mapped to a path of a small document root, the response produced.
int FuzzHostRequest(const uint8_t* data, size_t size);

struct FuzzHarness {
  const char* name;  // also the corpus folder tests/fuzz/corpus/<name>/
  int (*run)(const uint8_t*, size_t);
};

inline constexpr FuzzHarness kFuzzHarnesses[] = {
    {"expand", FuzzExpandPage},     {"evaluate", FuzzEvaluate},
    {"execute", FuzzExecute},       {"ini", FuzzIniReader},
    {"registry", FuzzRegistryReader}, {"host", FuzzHostRequest},
};
