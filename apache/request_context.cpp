/*
 * Builds the record that the library receives for one request and the two callbacks it can call on
 * it. MakeFilterContext puts the record in the request's pool and stores the record's own address
 * in ServerContext, which is how both callbacks find their way back to it. AllocMem notes its
 * blocks there, and OwnsMemory answers from those notes.
 */
#include "request_context.h"

#include <apr_pools.h>
#include <http_protocol.h>

#include <cstring>
#include <new>
#include <type_traits>

namespace {

RequestFilterContext* Of(HTTP_FILTER_CONTEXT* pfc) {
  return pfc ? static_cast<RequestFilterContext*>(pfc->ServerContext) : nullptr;
}

BOOL WINAPI GetServerVariable(HTTP_FILTER_CONTEXT* pfc, LPSTR name, LPVOID buffer,
                              LPDWORD size) {
  RequestFilterContext* context = Of(pfc);
  if (!context) {
    if (size) *size = 0;
    return 0;
  }
  return CopyServerVariable(context->vars, name, buffer, size);
}

// Not zero-filled: a filter writes what it hands back, as it must with any server.
void* WINAPI AllocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD) {
  RequestFilterContext* context = Of(pfc);
  // allocated grows here only after passing this check, so the unsigned subtraction cannot wrap.
  if (!context || size > REQUEST_MEMORY_LIMIT - context->allocated) return nullptr;
  void* block = apr_palloc(context->vars.r->pool, size ? size : 1);
  if (!block) return nullptr;
  context->allocated += size;
  // A ninth block is still handed out but not noted, so OwnsMemory answers false for it.
  if (context->blockCount < int(context->blocks.size()))
    context->blocks[size_t(context->blockCount++)] = {static_cast<const char*>(block), size};
  return block;
}

}  // namespace

bool RequestFilterContext::OwnsMemory(const void* data, apr_size_t length) const {
  const char* p = static_cast<const char*>(data);
  for (int i = 0; i < blockCount; ++i) {
    const Block& b = blocks[size_t(i)];
    // The length test must come before the unsigned subtraction. In a 100-byte block, a 30-byte
    // text may start at offset 70 at the latest.
    if (p >= b.start && length <= b.size && p - b.start <= apr_ssize_t(b.size - length))
      return true;
  }
  return false;
}

// The pool frees the memory without running destructors.
static_assert(std::is_trivially_destructible_v<RequestFilterContext>);

RequestFilterContext* MakeFilterContext(request_rec* r) {
  void* memory = apr_palloc(r->pool, sizeof(RequestFilterContext));
  auto* context = new (memory) RequestFilterContext{};  // trivially destructible
  HTTP_FILTER_CONTEXT& pfc = context->pfc;
  pfc.cbSize = sizeof(HTTP_FILTER_CONTEXT);
  pfc.Revision = QUIVEX_FILTER_REVISION;
  pfc.ServerContext = context;
  const char* scheme = ap_http_scheme(r);
  pfc.fIsSecurePort = scheme && std::strcmp(scheme, "https") == 0;
  pfc.GetServerVariable = &GetServerVariable;
  pfc.AllocMem = &AllocMem;
  context->vars.r = r;
  return context;
}
