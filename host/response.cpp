/*
 * Hands out a response held in memory: the header block on the first call, with body bytes up to
 * the budget on each.
 */
#include "response.h"

// held_ is set from body_.size(), so body_ must stay declared before it.
StringResponse::StringResponse(int statusCode, std::string head, std::string body,
                               bool sendBody)
    : body_(std::move(body)), held_(body_.size()), sendBody_(sendBody) {
  status = statusCode;
  heldBytes = body_.size();
  headerBlock = std::move(head);
}

bool StringResponse::Produce(std::string* out, size_t budget) {
  if (!headerSent_) {
    *out += headerBlock;
    headerSent_ = true;
  }
  if (!sendBody_) return false;
  size_t n = std::min(budget, body_.size() - bodySent_);
  out->append(body_, bodySent_, n);
  bodySent_ += n;
  bodyBytes = bodySent_;
  return bodySent_ < body_.size();
}
