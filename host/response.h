#pragma once
// A response, produced piece by piece so that a large file is never held in memory whole.
#include <cstdint>
#include <string>

#include "held_memory.h"

class Response {
 public:
  virtual ~Response() = default;
  // Appends the next bytes of the response (header block first) to out, about budget of
  // them; false when nothing more follows.
  virtual bool Produce(std::string* out, size_t budget) = 0;

  int status = 200;
  uint64_t bodyBytes = 0;       // body bytes produced so far (the access log's size)
  bool closeAfter = false;      // the connection cannot carry another request after it
  bool refusedForNow = false;   // the page gate found no place: the request may be tried again
  // A response that stays open and sends as things happen (an event stream): when Produce
  // gives nothing and says more follows, the session asks again a little later.
  bool waitsForEvents = false;
  size_t heldBytes = 0;         // memory that the response holds until it is gone
  std::string headerBlock;      // the final header block (quivex expand --headers)
};

// A response held whole in memory: a header block and a body.
class StringResponse : public Response {
 public:
  StringResponse(int statusCode, std::string head, std::string body, bool sendBody);
  bool Produce(std::string* out, size_t budget) override;

 private:
  std::string body_;
  HeldBytes held_;  // the body, until the response is gone
  bool headerSent_ = false;
  size_t bodySent_ = 0;
  bool sendBody_;
};
