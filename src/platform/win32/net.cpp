// Sockets name and address services through Winsock. The module relies on its host
// having started Winsock (WSAStartup), as a web server process has.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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

uint32_t InetAddr(const char* text) {
  if (!text) return INADDR_NONE_VALUE;
  return uint32_t(inet_addr(text));
}

bool InetNtoa(uint32_t address, char* out, size_t cap) {
  in_addr a;
  a.s_addr = address;
  const char* text = inet_ntoa(a);  // Winsock's per-thread buffer
  if (!text || std::strlen(text) >= cap) {
    CopyText(out, cap, "");
    return false;
  }
  CopyText(out, cap, text);
  return true;
}

// getnameinfo fails with Winsock's own error codes (WSAHOST_NOT_FOUND 11001, WSATRY_AGAIN
// 11002, WSANO_RECOVERY 11003, WSANO_DATA 11004, or another WSA code).
int ReverseLookup(uint32_t address, char* name, size_t cap) {
  CopyText(name, cap, "");
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr,
                       0, NI_NAMEREQD);
  if (rc != 0) return rc;
  CopyText(name, cap, host);
  return 0;
}
