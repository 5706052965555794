// Sockets name and address services (IPv4).
#include "platform/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/text.h"

bool GetLocalHostName(char* out, size_t cap) {
  char name[256];
  if (gethostname(name, sizeof name) != 0) {
    CopyText(out, cap, "");
    return false;
  }
  name[sizeof name - 1] = '\0';
  CopyText(out, cap, name);
  return true;
}

// One part of a dotted address: decimal, octal after a leading 0, hexadecimal after 0x.
// Gives the position after it; false when there are no digits or the number passes 32 bits.
static bool ParseAddressPart(const char* s, uint64_t* value, const char** end) {
  unsigned base = 10;
  const char* p = s;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t n = 0;
  const char* digits = p;
  for (;; ++p) {
    int d;
    char c = *p;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    if (unsigned(d) >= base) return false;  // "08" is no octal number
    n = n * base + unsigned(d);
    if (n > 0xFFFFFFFFu) return false;
  }
  if (p == digits && base != 8) return false;  // "0x" alone, or nothing
  *value = n;
  *end = p;
  return true;
}

uint32_t InetAddr(const char* text) {
  if (!text) return INADDR_NONE_VALUE;
  uint64_t parts[4];
  int count = 0;
  const char* p = text;
  for (;;) {
    if (count == 4 || !ParseAddressPart(p, &parts[count], &p)) return INADDR_NONE_VALUE;
    ++count;
    if (*p != '.') break;
    ++p;
  }
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;  // trailing blanks
  if (*p) return INADDR_NONE_VALUE;
  // a; a.b (b: 24 bits); a.b.c (c: 16 bits); a.b.c.d: the last part fills the rest.
  uint32_t host = 0;
  static const uint64_t kLastLimit[4] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
  if (parts[count - 1] > kLastLimit[count - 1]) return INADDR_NONE_VALUE;
  for (int i = 0; i < count - 1; ++i) {
    if (parts[i] > 0xFF) return INADDR_NONE_VALUE;
    host |= uint32_t(parts[i]) << (24 - 8 * i);
  }
  host |= uint32_t(parts[count - 1]);
  return htonl(host);
}

bool InetNtoa(uint32_t address, char* out, size_t cap) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&address);
  char text[16];
  int n = std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  if (n < 0 || size_t(n) >= cap) {
    CopyText(out, cap, "");
    return false;
  }
  CopyText(out, cap, text);
  return true;
}

// Resolver failures as the socket error table numbers them.
static int SocketErrorOf(int eai) {
  switch (eai) {
    case EAI_NONAME: return 11001;  // host not found
    case EAI_AGAIN: return 11002;   // try again
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;  // no data
#endif
    default: return 11003;          // no recovery
  }
}

int ReverseLookup(uint32_t address, char* name, size_t cap) {
  CopyText(name, cap, "");
  struct sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  int rc = getnameinfo(reinterpret_cast<struct sockaddr*>(&sa), sizeof sa, host, sizeof host,
                       nullptr, 0, NI_NAMEREQD);
  if (rc != 0) return SocketErrorOf(rc);
  CopyText(name, cap, host);
  return 0;
}
