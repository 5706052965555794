#pragma once
// The host a request names, by the rules of HTTP/1.1 message syntax: an HTTP/1.1 request
// carries one Host field, no request carries two, and its value is a host with an
// optional port; a target in absolute form ("http://host/path") names the host itself,
// and the Host field is then ignored.
#include <cstddef>
#include <string>
#include <string_view>

// version: 10 for HTTP/1.0, 11 for HTTP/1.1; hostFields: how many Host fields were sent,
// hostValue: the first one's value. False when the request must be refused with 400;
// otherwise *host gets the host without its port ("" when the request names none).
bool RequestHost(unsigned version, size_t hostFields, std::string_view hostValue,
                 std::string_view target, std::string* host);

// A Host field's value: host [ ":" port ], the host a name, an IPv4 address or a
// bracketed IP literal; the empty value is valid. *host gets the part before the port.
bool ParseHostValue(std::string_view value, std::string_view* host);
