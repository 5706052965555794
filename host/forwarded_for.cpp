/*
 * Works out which address a request came from when proxies stand in front. Text is parsed by
 * ToAddress and turned by ToProxy into bytes with a prefix length, so that single addresses and
 * ranges are compared alike in InRange. TrustedProxies holds the parsed ranges, and ClientAddress
 * uses them to decide how far back through X-Forwarded-For it may go.
 */
#include "forwarded_for.h"

#include <strings.h>

#include <algorithm>

#include <utility>  // Asio 1.74 under C++20 uses std::exchange without including it
#include <boost/asio/ip/address.hpp>

namespace ip = boost::asio::ip;

namespace {

bool ToAddress(std::string_view text, ip::address* out) {
  boost::system::error_code ec;
  ip::address address = ip::make_address(std::string(text), ec);
  if (ec) return false;
  // An IPv4-mapped IPv6 address becomes plain IPv4, so that it matches IPv4 ranges.
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    address = ip::make_address_v4(ip::v4_mapped, address.to_v6());
  *out = address;
  return true;
}

TrustedProxy ToProxy(const ip::address& address) {
  TrustedProxy proxy;
  proxy.v4 = address.is_v4();
  if (proxy.v4) {
    auto bytes = address.to_v4().to_bytes();
    std::copy(bytes.begin(), bytes.end(), proxy.bytes.begin());
  } else {
    proxy.bytes = address.to_v6().to_bytes();
  }
  // A single address is a range whose whole length must match.
  proxy.bits = proxy.v4 ? 32 : 128;
  return proxy;
}

bool InRange(const TrustedProxy& range, const TrustedProxy& address) {
  if (range.v4 != address.v4) return false;
  unsigned bits = range.bits;
  // Compares whole bytes first, then the remaining bits: a prefix of 12 uses mask 0xff for the
  // first byte and 0xf0 for the second. A prefix of 0 compares nothing and matches every address
  // of the same family.
  for (size_t i = 0; i < range.bytes.size() && bits > 0; ++i, bits = bits > 8 ? bits - 8 : 0) {
    unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((range.bytes[i] & mask) != (address.bytes[i] & mask)) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The X-Forwarded-For entries of every such header, left to right.
std::vector<std::string_view> ForwardedEntries(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  // The entries are views into the header values, which must outlive them. Empty entries are kept
  // and later end the walk in ClientAddress.
  std::vector<std::string_view> entries;
  for (const auto& [name, value] : headers) {
    if (strcasecmp(name.c_str(), "X-Forwarded-For") != 0) continue;
    std::string_view rest = value;
    while (true) {
      size_t comma = rest.find(',');
      entries.push_back(Trim(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return entries;
}

}  // namespace

bool ParseTrustedProxy(std::string_view text, TrustedProxy* out) {
  size_t slash = text.find('/');
  ip::address network;
  if (!ToAddress(text.substr(0, slash), &network)) return false;
  TrustedProxy proxy = ToProxy(network);
  // 32 or 128, by the family after mapping, so a mapped IPv6 network takes at most 32.
  unsigned max = proxy.bits;
  if (slash != std::string_view::npos) {
    std::string_view digits = text.substr(slash + 1);
    // Three digits are enough for 128 and keep the sum from overflowing.
    if (digits.empty() || digits.size() > 3) return false;
    unsigned bits = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      bits = bits * 10 + unsigned(c - '0');
    }
    if (bits > max) return false;
    proxy.bits = bits;
  }
  if (out) *out = proxy;
  return true;
}

std::string CanonicalAddress(std::string_view text) {
  ip::address address;
  if (!ToAddress(text, &address)) return "";
  return address.to_string();
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    TrustedProxy proxy;
    // A text that doesn't parse is left out without a report.
    if (ParseTrustedProxy(text, &proxy)) proxies_.push_back(proxy);
  }
}

bool TrustedProxies::Contains(std::string_view text) const {
  ip::address address;
  if (!ToAddress(text, &address)) return false;
  TrustedProxy one = ToProxy(address);
  for (const TrustedProxy& proxy : proxies_)
    if (InRange(proxy, one)) return true;
  return false;
}

std::string TrustedProxies::ClientAddress(
    std::string_view peer, const std::vector<std::pair<std::string, std::string>>& headers) const {
  std::string client(peer);
  // The headers of an untrusted peer are ignored, since a client can write anything there. The
  // peer's text is returned as it was given.
  if (proxies_.empty() || !Contains(client)) return client;
  std::vector<std::string_view> entries = ForwardedEntries(headers);
  // Each trusted hop vouches for the entry to its left. With P and Q trusted, peer P and the
  // entries "A, B, Q", client becomes Q, then B, and the walk stops there: A is never believed.
  for (size_t i = entries.size(); i-- > 0;) {
    if (!Contains(client)) break;  // an untrusted hop: the client
    std::string entry = CanonicalAddress(entries[i]);
    if (entry.empty()) break;  // no address: what the trusted hop passed on is unusable
    client = entry;
  }
  return client;
}
