#pragma once
// Options of quivex serve.
#include <cstddef>
#include <string>
#include <vector>

struct ServeOptions {
  std::string root = ".";
  std::string listenHost = "127.0.0.1";
  unsigned short listenPort = 8080;
  std::string registry;
  unsigned threads = 0;  // 0: one per core
  bool debug = false;
  bool dev = false;        // the development mode: panels of messages, reloads
  bool devRemote = false;  // --dev may listen on an address other than loopback
  bool resolve = false;  // REMOTE_HOST by reverse lookup instead of the address
  bool quiet = false;    // no access log on stdout
  size_t maxBody = 1 << 20;
  // Memory that the bodies of requests, from their header to the request's end, may hold
  // together; a body past it waits, then gets 503.
  size_t maxBodies = size_t(64) << 20;
  unsigned timeoutSeconds = 10;  // to receive a request's header, and between requests
  unsigned bodyTimeoutSeconds = 20;  // to receive a request's body once it is admitted
  std::string extensionPrefix = "/scripts/quivex";
  // Peers whose X-Forwarded-For names the client (addresses or ADDR/BITS ranges).
  std::vector<std::string> trustedProxies;
  std::string cacheControl = "no-cache";  // of files sent unexpanded; empty: none
  // Threads that page expansions may hold at once; 0: four per I/O thread, at least 8.
  unsigned pageThreads = 0;
  // Memory that answers not yet sent may hold before new expansions get 503.
  size_t maxUnsent = size_t(256) << 20;
  std::string user;  // the user to run as once the port is bound; "" keeps the caller's
};

// False with a one-line reason when the arguments are not understood.
bool ParseServeOptions(int argc, char** argv, ServeOptions* options, std::string* error);
