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

const char* HandedOverHeaderFile(const void* position) {
  const char* text = static_cast<const char*>(position);
  return text + std::strlen(text) + 1;
}

void ForgetHandedOverHeaderFile(void* position) {
  char* file = const_cast<char*>(HandedOverHeaderFile(position));
  if (file[0] != '\0') file[0] = '\0';
}
