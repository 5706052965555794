/*
 * Converts field text to and from form encoding through one pair of bounded converters, which stop
 * at the input's NUL, at the input limit or when the output is full, and then terminate the
 * output. The script functions run them on a fixed local buffer and return the text through the
 * stack. The exported functions write straight into the caller's buffer, whose size they are not
 * told, and work out the capacity from the input instead.
 */
#include "builtins/form_data.h"

#include <cstring>

#include "builtins/builtins.h"
#include "builtins/library_values.h"
#include "core/exports.h"
#include "platform/text.h"

namespace {

bool IsCopiedUnencoded(unsigned char c) {
  return IsAsciiAlnum(char(c)) || c == '*' || c == '-' || c == '.' || c == '@' || c == '_';
}

// The script functions: input and output of at most 1023 characters.
constexpr size_t kScriptLimit = VALUE_TEXT_SIZE;

}  // namespace

size_t DecodeFormText(const char* input, size_t inputLimit, char* out, size_t cap) {
  if (cap == 0) return 0;
  size_t used = 0;
  // The test used + 1 < cap keeps one byte free for the NUL written after the loop.
  for (size_t i = 0; i < inputLimit && input[i] != '\0' && used + 1 < cap;) {
    char c = input[i];
    if (c == '+') {
      out[used++] = ' ';
      ++i;
      continue;
    }
    if (c == '%') {
      int high = HexDigitValue(input[i + 1]);
      // The second digit is read only if the first is one: for a '%' at the very end, input[i + 1]
      // is the NUL and input[i + 2] lies beyond the text. "%41" gives 4 * 16 + 1 = 65, 'A'; "%4G"
      // is no escape, so its '%' is copied and '4' and 'G' follow as plain characters.
      int low = high < 0 ? -1 : HexDigitValue(input[i + 2]);
      if (low >= 0) {
        char byte = char(high * 16 + low);
        if (byte == '\0') break;
        out[used++] = byte;
        i += 3;
        continue;
      }
    }
    out[used++] = c;
    ++i;
  }
  out[used] = '\0';
  return used;
}

size_t EncodeFormText(const char* input, size_t inputLimit, char* out, size_t cap) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (cap == 0) return 0;
  size_t used = 0;
  for (size_t i = 0; i < inputLimit && input[i] != '\0'; ++i) {
    // The byte must be unsigned: a negative char would make c >> 4 a negative index into kHex.
    // Byte 0xE9 becomes "%E9".
    unsigned char c = static_cast<unsigned char>(input[i]);
    if (IsCopiedUnencoded(c) || c == ' ') {
      if (used + 2 > cap) break;
      out[used++] = c == ' ' ? '+' : char(c);
    } else {
      if (used + 4 > cap) break;  // the escape and the NUL
      out[used++] = '%';
      out[used++] = kHex[c >> 4];
      out[used++] = kHex[c & 15];
    }
  }
  out[used] = '\0';
  return used;
}

// The caller provides room for the input's length plus the NUL.
int DecodeFormFieldData(char* output, const char* input, DWORD inputLimit) {
  if (output == nullptr) return 0;
  // The output is emptied before the input is looked at, so a null input or a limit of 0 leaves an
  // empty string. The return value is 0 on every path and tells nothing.
  output[0] = '\0';
  if (input == nullptr || inputLimit == 0) return 0;
  // The limit bounds only this count; the strlen below reads on to the NUL, so input must be
  // terminated even when a limit is given.
  size_t length = strnlen(input, inputLimit);
  // A token begun inside the limit is decoded whole, so it may read two bytes beyond.
  size_t room = strlen(input) + 1;
  DecodeFormText(input, length, output, room);
  return 0;
}

// The caller provides room for three times the processed input plus the NUL.
int EncodeFormFieldData(char* output, const char* input, DWORD inputLimit) {
  if (output == nullptr) return 0;
  output[0] = '\0';
  if (input == nullptr || inputLimit == 0) return 0;
  size_t length = strnlen(input, inputLimit);
  // Three characters for each byte plus the NUL is the worst case, so the encoder never breaks off
  // early here.
  EncodeFormText(input, length, output, 3 * length + 1);
  return 0;
}

QUIVEX_BUILTIN(DECODEFORMFIELDDATA) {
  Value& s = stack->Arg(argc, 1);
  if (!CheckValueType(s, VT_STRING, "DECODEFORMFIELDDATA() arg must be string", run.where))
    return 0;
  char out[VALUE_TEXT_SIZE];
  DecodeFormText(s.cValue.data(), kScriptLimit, out, sizeof out);
  return library::ReturnString(stack, argc, out, run);
}

QUIVEX_BUILTIN(ENCODEFORMFIELDDATA) {
  Value& s = stack->Arg(argc, 1);
  if (!CheckValueType(s, VT_STRING, "ENCODEFORMFIELDDATA() arg must be string", run.where))
    return 0;
  char out[VALUE_TEXT_SIZE];
  // Encoding can triple the text, so a long one is cut: of 400 bytes that need escapes, 341 fit,
  // filling 1023 characters.
  EncodeFormText(s.cValue.data(), kScriptLimit, out, sizeof out);
  return library::ReturnString(stack, argc, out, run);
}
