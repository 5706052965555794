// The libFuzzer entry of one harness; QUIVEX_FUZZ_HARNESS names it (set by the build).
#include "harnesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return QUIVEX_FUZZ_HARNESS(data, size);
}
