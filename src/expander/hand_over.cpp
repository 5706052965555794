#include "expander/hand_over.h"

#include <cstring>

size_t HandOverSize(size_t textLength, std::string_view headerFile) {
  return textLength + 1 + headerFile.size() + 1;
}

void EndHandOver(char* end, std::string_view headerFile) {
  end[0] = '\0';
  std::memcpy(end + 1, headerFile.data(), headerFile.size());
  end[1 + headerFile.size()] = '\0';
}

namespace {
constexpr char FAILURE_MARK = '\x01';  // begins no path
}  // namespace

size_t FailureHandOverSize(size_t textLength, std::string_view status) {
  return textLength + 1 + 1 + status.size() + 1;
}

void EndFailureHandOver(char* end, std::string_view status) {
  end[0] = '\0';
  end[1] = FAILURE_MARK;
  std::memcpy(end + 2, status.data(), status.size());
  end[2 + status.size()] = '\0';
}

HandOverTail HandedOverTail(const void* position) {
  const char* text = static_cast<const char*>(position);
  const char* tail = text + std::strlen(text) + 1;
  if (tail[0] == FAILURE_MARK) return {tail + std::strlen(tail), tail + 1};
  return {tail, nullptr};
}

const char* HandedOverHeaderFile(const void* position) {
  return HandedOverTail(position).headerFile;
}

void ForgetHandedOverHeaderFile(void* position) {
  char* file = const_cast<char*>(HandedOverHeaderFile(position));
  if (file[0] != '\0') file[0] = '\0';
}
