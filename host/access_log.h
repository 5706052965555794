#pragma once
// The access log on standard output: one Common Log Format line per request,
//   host ident authuser [date] "request line" status bytes
#include <cstdint>
#include <string_view>

void WriteAccessLogLine(std::string_view remoteAddr, std::string_view method,
                        std::string_view target, std::string_view protocol, int status,
                        uint64_t bytes);
