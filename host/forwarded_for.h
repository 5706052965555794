#pragma once
// The visitor's address behind a reverse proxy: taken from X-Forwarded-For only when the
// connection comes from a trusted proxy.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_request.h"

// An address ("127.0.0.2", "::1") or a range ("10.0.0.0/8", "fd00::/8").
struct TrustedProxy {
  std::array<unsigned char, 16> bytes{};  // IPv4 in the first 4
  bool v4 = true;
  unsigned bits = 0;  // prefix length: 32 or 128 for one address
};
// With a null out it only checks the text.
bool ParseTrustedProxy(std::string_view text, TrustedProxy* out);

class TrustedProxies {
 public:
  TrustedProxies() = default;
  explicit TrustedProxies(const std::vector<std::string>& texts);  // texts already checked

  bool empty() const { return proxies_.empty(); }
  bool Contains(std::string_view address) const;

  // The client's address for a connection from peer: the peer itself unless it is a
  // trusted proxy. From a trusted proxy, the X-Forwarded-For entries (every such header,
  // in order, joined) are walked from the right, skipping trusted proxies: the first
  // untrusted entry is the client. When every entry is trusted, the left-most is taken;
  // an entry that is no IP address ends the walk at the trusted hop that passed it on.
  std::string ClientAddress(std::string_view peer,
                            const std::vector<std::pair<std::string, std::string>>& headers) const;

 private:
  std::vector<TrustedProxy> proxies_;
};

// The address in the form the server variables use: IPv4-mapped IPv6 addresses
// (::ffff:192.0.2.1) as plain IPv4. Empty when text is no IP address.
std::string CanonicalAddress(std::string_view text);
