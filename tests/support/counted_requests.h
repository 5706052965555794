#pragma once
// The requests that every host must count alike (tests/support/counted_requests.py sends
// them), what each host must answer to them, and what a page's counter and access log
// then hold.
#include <set>
#include <string>
#include <vector>

struct CountedAnswer {
  std::string name;           // the request: get, cut-body, too-large, bad-chunk, put, head
  int status = 0;             // 0: no answer
  std::string contentLength;  // "-": none
  size_t bodyBytes = 0;
  std::string visit;          // the answer's X-Visit header ("" when none)
};

// Sends the requests to target on the loopback port and reads each answer.
std::vector<CountedAnswer> SendCountedRequests(int port, const std::string& target);

// Checks the answers that every host gives for a page whose script sets X-Visit to the
// visit's count: the GET is visit firstVisit, the HEAD the next, with the GET's
// Content-Length and no body; the others get no page (the cut body no answer or 400,
// then 413, 400 and 405).
void ExpectCountedAnswers(const std::vector<CountedAnswer>& answers, int firstVisit);

// What a page's side files say of its visits: the counter of its .ini, the numbers of
// the whole records "[N]" of its .log (cDate, cTime, cIP, cHost, cBrowser, cReferer), and
// how many records were not whole or came twice.
struct PageVisits {
  int counter = 0;
  std::set<int> records;
  int broken = 0;
};
PageVisits ReadPageVisits(const std::string& iniText, const std::string& logText);
std::set<int> WholeRecords(const std::string& log, int* broken);
