/*
 * Reads a request's whole body through the input filters into one block of pool memory, refusing
 * it once it exceeds the limit. Buckets are collected until end of stream and then flattened.
 */
#include "request_body.h"

#include <apr_buckets.h>
#include <apr_strings.h>
#include <http_protocol.h>
#include <util_filter.h>

#include <cstdlib>

#include "apache_module.h"

int ReadRequestBody(request_rec* r, apr_off_t limit, RequestBody* body) {
  const char* announced = apr_table_get(r->headers_in, "Content-Length");
  // Refuses an oversized body before reading any of it. Chunked requests announce no length, so
  // the running total below enforces the limit as well.
  if (announced && std::strtoll(announced, nullptr, 10) > limit)
    return HTTP_REQUEST_ENTITY_TOO_LARGE;

  apr_bucket_brigade* bb = apr_brigade_create(r->pool, r->connection->bucket_alloc);
  apr_bucket_brigade* collected = apr_brigade_create(r->pool, r->connection->bucket_alloc);
  bool seenEos = false;
  apr_off_t total = 0;
  while (!seenEos) {
    apr_status_t rv = ap_get_brigade(r->input_filters, bb, AP_MODE_READBYTES, APR_BLOCK_READ,
                                     HUGE_STRING_LEN);
    if (rv != APR_SUCCESS) return ap_map_http_request_error(rv, HTTP_BAD_REQUEST);
    while (!APR_BRIGADE_EMPTY(bb)) {
      apr_bucket* b = APR_BRIGADE_FIRST(bb);
      // The end-of-stream bucket is itself metadata, so it must be noted before the next test
      // deletes it.
      if (APR_BUCKET_IS_EOS(b)) seenEos = true;
      if (APR_BUCKET_IS_METADATA(b)) {
        apr_bucket_delete(b);
        continue;
      }
      const char* data;
      apr_size_t length;
      rv = apr_bucket_read(b, &data, &length, APR_BLOCK_READ);
      if (rv != APR_SUCCESS) return HTTP_BAD_REQUEST;
      total += apr_off_t(length);
      if (total > limit) return HTTP_REQUEST_ENTITY_TOO_LARGE;
      APR_BUCKET_REMOVE(b);
      // The data must outlive the next ap_get_brigade call, so it is tied to the request's pool.
      apr_bucket_setaside(b, r->pool);
      APR_BRIGADE_INSERT_TAIL(collected, b);
    }
  }
  // One byte more than the body for the closing null; an empty body thus gives length 0 and a
  // valid pointer.
  char* data = static_cast<char*>(apr_palloc(r->pool, apr_size_t(total) + 1));
  apr_size_t length = apr_size_t(total);
  if (apr_brigade_flatten(collected, data, &length) != APR_SUCCESS) return HTTP_BAD_REQUEST;
  data[length] = '\0';
  body->data = data;
  body->length = length;
  return OK;
}
