#include "expanded_page.h"

#include <apr_buckets.h>
#include <http_protocol.h>
#include <util_filter.h>

#include <cstring>

int ExpandedPageHandler(request_rec* r) {
  if (!r->handler || std::strcmp(r->handler, EXPANDED_PAGE_HANDLER) != 0) return DECLINED;
  // As the file handler does: a body sent with the request is read and dropped.
  if (int status = ap_discard_request_body(r); status != OK) return status;
  ap_set_content_length(r, r->finfo.size);
  apr_bucket_brigade* bb = apr_brigade_create(r->pool, r->connection->bucket_alloc);
  APR_BRIGADE_INSERT_TAIL(bb, apr_bucket_eos_create(bb->bucket_alloc));
  return ap_pass_brigade_fchk(r, bb, "sending the expanded page");
}
