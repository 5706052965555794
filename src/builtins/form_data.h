#pragma once
// Form (URL) encoding and decoding of field data, shared by the script functions and the
// exported DecodeFormFieldData / EncodeFormFieldData.
#include <cstddef>
#include <cstdint>

// Decodes input: '+' to a space, '%' and two hex digits to that byte (a decoded NUL ends
// the text), anything else copied. A token is decoded only when it begins before
// inputLimit input characters have been consumed. The output is at most as long as the
// consumed input and is cut to cap-1 bytes. Returns the output length.
size_t DecodeFormText(const char* input, size_t inputLimit, char* out, size_t cap);

// Encodes input: letters, digits and "*-.@_" copied, a space to '+', every other byte to
// "%XX" with upper-case hex digits. Stops before a character whose encoding would not fit
// into cap-1 bytes, so an escape is never split. Returns the output length.
size_t EncodeFormText(const char* input, size_t inputLimit, char* out, size_t cap);
