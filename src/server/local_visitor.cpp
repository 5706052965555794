#include "server/local_visitor.h"

#include <array>

#include "platform/text.h"

namespace {

// Headers that a forwarding proxy adds: a request with any of them came from elsewhere,
// whatever address the connection has.
constexpr std::array<const char*, 3> kProxyHeaders = {"HTTP_X_FORWARDED_FOR", "HTTP_FORWARDED",
                                                      "HTTP_X_REAL_IP"};

constexpr size_t ADDRESS_CAPACITY = 64;  // an IPv6 address with a zone fits

// "a.b.c.d", each part 0 to 255 in decimal without leading zeros, a being 127.
bool IsLoopbackDotted(std::string_view text) {
  int parts = 0;
  size_t at = 0;
  while (parts < 4) {
    size_t end = at;
    int value = 0;
    while (end < text.size() && IsAsciiDigit(text[end]) && end - at < 3)
      value = value * 10 + (text[end++] - '0');
    const size_t digits = end - at;
    if (digits == 0 || value > 255 || (digits > 1 && text[at] == '0')) return false;
    if (parts == 0 && value != 127) return false;
    ++parts;
    if (parts == 4) return end == text.size();
    if (end >= text.size() || text[end] != '.') return false;
    at = end + 1;
  }
  return false;
}

// The host's value of a server variable: false when it has none (or none that fits).
bool ReadVariable(const EXTENSION_CONTROL_BLOCK& ecb, const char* name, char* value,
                  DWORD* size) {
  return ecb.GetServerVariable &&
         ecb.GetServerVariable(ecb.ConnID, const_cast<char*>(name), value, size) != 0;
}
bool ReadVariable(HTTP_FILTER_CONTEXT& pfc, const char* name, char* value, DWORD* size) {
  return pfc.GetServerVariable &&
         pfc.GetServerVariable(&pfc, const_cast<char*>(name), value, size) != 0;
}

// A loopback REMOTE_ADDR, and none of the headers a proxy adds. A header is there when the
// host gives its value, or says the value needs more room than it was offered.
template <typename Request>
bool CameFromThisMachine(Request& request) {
  std::array<char, ADDRESS_CAPACITY> address{};
  DWORD size = DWORD(address.size());
  if (!ReadVariable(request, "REMOTE_ADDR", address.data(), &size)) return false;
  address.back() = '\0';
  if (!IsLoopbackAddress(address.data())) return false;
  for (const char* header : kProxyHeaders) {
    std::array<char, ADDRESS_CAPACITY> value{};
    DWORD valueSize = DWORD(value.size());
    if (ReadVariable(request, header, value.data(), &valueSize) || valueSize > value.size())
      return false;
  }
  return true;
}

}  // namespace

bool IsLoopbackAddress(std::string_view address) {
  if (address == "::1") return true;
  constexpr std::string_view mapped = "::ffff:";
  if (AsciiStartsWithNoCase(address, mapped)) address.remove_prefix(mapped.size());
  return IsLoopbackDotted(address);
}

bool IsLocalVisitor(const EXTENSION_CONTROL_BLOCK& ecb) { return CameFromThisMachine(ecb); }

bool IsLocalVisitor(HTTP_FILTER_CONTEXT& pfc) { return CameFromThisMachine(pfc); }
