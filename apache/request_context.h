#pragma once
// The filter context of one request: the record the library sees, bound to Apache's
// request so that GetServerVariable answers for it and AllocMem takes the request's pool.
// It lives in the request's pool, from the URL map to the last body notification.
#include <httpd.h>

#include <array>

#include "platform/isapi.h"
#include "server_variables.h"

struct RequestFilterContext {
  HTTP_FILTER_CONTEXT pfc;  // what the library is handed; ServerContext points here
  RequestVariables vars;
  apr_size_t allocated = 0;
  // The blocks AllocMem gave (the first few): text inside them lives as long as the
  // request's pool, so the body can be sent from them without a copy.
  struct Block {
    const char* start;
    apr_size_t size;
  };
  std::array<Block, 8> blocks{};
  int blockCount = 0;

  bool OwnsMemory(const void* data, apr_size_t length) const;
};

RequestFilterContext* MakeFilterContext(request_rec* r);

// The most that the library may take with AllocMem for one request.
constexpr apr_size_t REQUEST_MEMORY_LIMIT = apr_size_t(1) << 30;
