/*
 * Reads the command line of quivex serve into a ServeOptions. ParseServeOptions walks the
 * arguments once, takes a value where an option needs one, and stops at the first mistake with a
 * reason in *error; fields already set by then keep their new values. Rules that join several
 * options, such as --dev-remote needing --dev, are left to RunServe.
 */
#include "serve_options.h"

#include <cstdlib>
#include <string_view>

#include "forwarded_for.h"
#include "option_value.h"

namespace {

// Accepts decimal digits alone, without sign or space. The cap of 19 digits rules out overflow
// before max is compared: 9999999999999999999 still fits in 64 bits. *out is written only on
// success.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* out) {
  if (text.empty() || text.size() > 19) return false;
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + unsigned(c - '0');
  }
  if (value > max) return false;
  *out = value;
  return true;
}

bool ParseListen(const std::string& text, ServeOptions* o) {
  // The last colon separates the port, so an IPv6 host may hold colons: "[::1]:8080" gives port
  // 8080 and, once the brackets are gone, host "::1".
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  unsigned long long port;
  if (!ParseNumber(text.substr(colon + 1), 65535, &port)) return false;
  o->listenHost = text.substr(0, colon);
  if (o->listenHost.size() > 2 && o->listenHost.front() == '[' && o->listenHost.back() == ']')
    o->listenHost = o->listenHost.substr(1, o->listenHost.size() - 2);
  o->listenPort = static_cast<unsigned short>(port);
  return true;
}

}  // namespace

bool ParseServeOptions(int argc, char** argv, ServeOptions* o, std::string* error) {
  // Starts at 0, so argv must begin with the first option, not with a program or command name.
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    // Passes the address of i, so that taking a value can move the loop past it.
    auto value = [&](std::string* out) { return TakeOptionValue(argc, argv, &i, out, error); };
    std::string text;
    unsigned long long number = 0;
    if (arg == "--root") {
      if (!value(&o->root)) return false;
    } else if (arg == "--listen") {
      if (!value(&text)) return false;
      if (!ParseListen(text, o)) {
        *error = "--listen wants HOST:PORT, not '" + text + "'";
        return false;
      }
    } else if (arg == "--registry") {
      if (!value(&o->registry)) return false;
    } else if (arg == "--user") {
      if (!value(&o->user)) return false;
    } else if (arg == "--threads" || arg == "--max-body" || arg == "--timeout" ||
               arg == "--page-threads" || arg == "--max-unsent" || arg == "--max-bodies" ||
               arg == "--body-timeout") {
      if (!value(&text)) return false;
      unsigned long long max = arg == "--max-body" ? (1ull << 31)
                               : arg == "--max-unsent" || arg == "--max-bodies" ? (1ull << 48)
                                                                                : 1024;
      // Zero is accepted for --max-body alone. "--threads 0" is therefore an error, although 0 in
      // the field means one per core; that default is reached by leaving the option out.
      if (!ParseNumber(text, max, &number) || (number == 0 && arg != "--max-body")) {
        *error = arg + " wants a number, not '" + text + "'";
        return false;
      }
      // The last else stands for --max-body: a new numeric option needs its own branch here, or
      // its number lands in maxBody.
      if (arg == "--threads") o->threads = unsigned(number);
      else if (arg == "--timeout") o->timeoutSeconds = unsigned(number);
      else if (arg == "--body-timeout") o->bodyTimeoutSeconds = unsigned(number);
      else if (arg == "--page-threads") o->pageThreads = unsigned(number);
      else if (arg == "--max-unsent") o->maxUnsent = size_t(number);
      else if (arg == "--max-bodies") o->maxBodies = size_t(number);
      else o->maxBody = size_t(number);
    } else if (arg == "--extension-prefix") {
      if (!value(&o->extensionPrefix)) return false;
      // HandleRequest expects the "/" after the prefix, not in it: "/scripts/quivex/" becomes
      // "/scripts/quivex". A lone "/" becomes empty, which turns the extension off.
      while (!o->extensionPrefix.empty() && o->extensionPrefix.back() == '/')
        o->extensionPrefix.pop_back();
    } else if (arg == "--trusted-proxy") {
      if (!value(&text)) return false;
      // This call only checks the form. The text is kept, and RunServe builds its TrustedProxies
      // from the list; repeated options add up.
      if (!ParseTrustedProxy(text, nullptr)) {
        *error = "--trusted-proxy wants an address or ADDR/BITS, not '" + text + "'";
        return false;
      }
      o->trustedProxies.push_back(text);
    } else if (arg == "--cache-control") {
      if (!value(&o->cacheControl)) return false;
      // The value becomes a header's text, where a line break would end the header early.
      if (o->cacheControl.find_first_of("\r\n") != std::string::npos) {
        *error = "--cache-control must be one line";
        return false;
      }
    } else if (arg == "--debug") {
      o->debug = true;
    } else if (arg == "--dev") {
      o->dev = true;
    } else if (arg == "--dev-remote") {
      o->devRemote = true;
    } else if (arg == "--resolve") {
      o->resolve = true;
    } else if (arg == "--quiet") {
      o->quiet = true;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}
