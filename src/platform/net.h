#pragma once
// Sockets name and address services (IPv4).
#include <cstddef>
#include <cstdint>

// The local host's name; false when the call fails.
bool GetLocalHostName(char* out, size_t cap);

// inet_addr semantics: one to four dot-separated parts, each decimal, octal (leading 0) or
// hexadecimal (0x). The result holds the four bytes in network order in memory, so the
// first number of the dotted form is the least significant byte. INADDR_NONE (all bits
// set) for text that is no address, and for 255.255.255.255.
constexpr uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;
uint32_t InetAddr(const char* text);

// inet_ntoa: the dotted form of an address in that layout; false on failure.
bool InetNtoa(uint32_t address, char* out, size_t cap);

// Reverse lookup of an address in that layout: 0 and the host's official name, or a
// socket error code (11001 host not found, 11002 try again, 11003 no recovery, 11004 no
// data) when it fails.
int ReverseLookup(uint32_t address, char* name, size_t cap);
