/*
 * Checks the host that a request names and picks the one that counts. ParseHostValue splits a
 * value into host and optional port and checks the characters of both; RequestHost applies it to
 * the Host field and to the authority of an absolute target, which wins. The parsed parts are
 * views into the caller's text until RequestHost copies the result.
 */
#include "host_header.h"

#include <strings.h>

namespace {

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsSubDelimiter(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A registered name or an IPv4 address: unreserved characters, sub-delimiters and
// percent escapes.
bool IsRegName(std::string_view name) {
  // An empty name passes.
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '%') {
      // Both digits must be there: "%41" passes, "%4" does not.
      if (i + 2 >= name.size() || !IsHex(name[i + 1]) || !IsHex(name[i + 2])) return false;
      i += 2;
    } else if (!IsUnreserved(c) && !IsSubDelimiter(c)) {
      return false;
    }
  }
  return true;
}

// What lies between the brackets of an IP literal: an IPv6 address, or a future form
// "v" HEX "." and more.
bool IsIpLiteral(std::string_view literal) {
  if (literal.empty()) return false;
  if (literal[0] == 'v' || literal[0] == 'V') {
    size_t dot = literal.find('.');
    // Needs a hex digit before the dot and something after it: "v1.a" passes, "v.a" and "v1." do
    // not.
    if (dot == std::string_view::npos || dot < 2 || dot + 1 == literal.size()) return false;
    for (char c : literal.substr(1, dot - 1))
      if (!IsHex(c)) return false;
    for (char c : literal.substr(dot + 1))
      if (!IsUnreserved(c) && !IsSubDelimiter(c) && c != ':') return false;
    return true;
  }
  for (char c : literal)
    if (!IsHex(c) && c != ':' && c != '.') return false;
  // Requires a colon, so a plain IPv4 address in brackets is refused. The groups are not counted.
  return literal.find(':') != std::string_view::npos;
}

// An empty port passes, so "name:" is accepted; the number's size is not checked.
bool IsPort(std::string_view port) {
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool ParseHostValue(std::string_view value, std::string_view* host) {
  std::string_view rest;
  if (!value.empty() && value[0] == '[') {
    size_t close = value.find(']');
    // For "[a:b]" the closing bracket is at 4, so the three characters between are checked. The
    // host handed back keeps its brackets.
    if (close == std::string_view::npos || !IsIpLiteral(value.substr(1, close - 1))) return false;
    *host = value.substr(0, close + 1);
    rest = value.substr(close + 1);
  } else {
    size_t colon = value.find(':');
    *host = value.substr(0, colon);
    if (!IsRegName(*host)) return false;
    // Keeps the colon, so that the check below sees the same form after a name as after a bracket.
    rest = colon == std::string_view::npos ? "" : value.substr(colon);
  }
  return rest.empty() || (rest[0] == ':' && IsPort(rest.substr(1)));
}

bool RequestHost(unsigned version, size_t hostFields, std::string_view hostValue,
                 std::string_view target, std::string* host) {
  // From version 11 on exactly one Host field is needed; below that it may be absent, and the name
  // stays empty unless the target gives one.
  if (hostFields > 1 || (hostFields == 0 && version >= 11)) return false;
  std::string_view name;
  // A malformed Host field fails the request even when the target would override it.
  if (hostFields == 1 && !ParseHostValue(hostValue, &name)) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() < scheme.size() ||
        strncasecmp(target.data(), scheme.data(), scheme.size()) != 0)
      continue;
    std::string_view authority = target.substr(scheme.size());
    // The authority ends at the first path, query or fragment mark, or with the target.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return false;  // no user info
    if (!ParseHostValue(authority, &name)) return false;
    break;
  }
  // Written only on success; a refused request leaves the caller's string as it was.
  host->assign(name);
  return true;
}
