/*
 * Sends a fixed set of requests through a Python helper and checks what came back and what was
 * recorded. SendCountedRequests() makes one CountedAnswer of each line the helper prints, and
 * ExpectCountedAnswers() picks them by position, so their order matters. ReadPageVisits() takes
 * the counter from the .ini text and lets WholeRecords() walk the .log text, so that a test can
 * hold the two against each other.
 */
#include "support/counted_requests.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

std::vector<CountedAnswer> SendCountedRequests(int port, const std::string& target) {
  const std::string command = std::string("python3 '") + QUIVEX_SOURCE_DIR +
                              "/tests/support/counted_requests.py' " + std::to_string(port) +
                              " '" + target + "'";
  std::vector<CountedAnswer> answers;
  FILE* out = popen(command.c_str(), "r");
  if (!out) return answers;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    std::istringstream fields(line);
    CountedAnswer answer;
    // Fields are split at white space with the visit last, so a line that ends early leaves visit
    // as "", which stands for an answer without X-Visit.
    fields >> answer.name >> answer.status >> answer.contentLength >> answer.bodyBytes >>
        answer.visit;
    answers.push_back(answer);
  }
  pclose(out);
  return answers;
}

void ExpectCountedAnswers(const std::vector<CountedAnswer>& answers, int firstVisit) {
  ASSERT_EQ(answers.size(), 6u) << "one answer line per request";
  const CountedAnswer& get = answers[0];
  EXPECT_EQ(get.name, "get");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.contentLength, std::to_string(get.bodyBytes));
  EXPECT_EQ(get.visit, std::to_string(firstVisit));
  struct Refused {
    const char* name;
    int status;
  };
  constexpr Refused kRefused[] = {{"cut-body", 0}, {"too-large", 413}, {"bad-chunk", 400},
                                  {"put", 405}};
  for (size_t i = 0; i < std::size(kRefused); ++i) {
    const CountedAnswer& a = answers[i + 1];
    EXPECT_EQ(a.name, kRefused[i].name);
    // A body that ends with the connection may still be answered, never with a page.
    if (a.name == "cut-body") {
      EXPECT_TRUE(a.status == 0 || a.status == 400) << a.status;
    } else {
      EXPECT_EQ(a.status, kRefused[i].status) << a.name;
    }
    EXPECT_EQ(a.visit, "") << a.name << ": no page ran for it";
  }
  const CountedAnswer& head = answers[5];
  EXPECT_EQ(head.name, "head");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.contentLength, get.contentLength) << "the GET's length";
  EXPECT_EQ(head.bodyBytes, 0u);
  // This also proves that the four requests between GET and HEAD were not counted: with firstVisit
  // 1 the HEAD must say 2.
  EXPECT_EQ(head.visit, std::to_string(firstVisit + 1));
}

std::set<int> WholeRecords(const std::string& log, int* broken) {
  static const char* kFields[] = {"cDate=", "cTime=", "cIP=", "cHost=", "cBrowser=", "cReferer="};
  std::set<int> visits;
  std::istringstream in(log);
  std::string line;
  // 6 means that no record is open; a header sets 0 and each expected line adds one. A header or
  // the log's end met at another value finds a record cut short.
  int field = 6;
  *broken = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (field != 6) ++*broken;
      if (!visits.insert(std::atoi(line.c_str() + 1)).second) ++*broken;
      field = 0;
    } else if (field >= 6 || line.rfind(kFields[field], 0) != 0) {
      // The place does not move on, so one missing line counts several times: without cTime, the
      // four lines after it and the log's end give 5.
      ++*broken;
    } else {
      ++field;
    }
  }
  if (field != 6) ++*broken;
  return visits;
}

PageVisits ReadPageVisits(const std::string& iniText, const std::string& logText) {
  PageVisits visits;
  const size_t at = iniText.find("\niCnt=");
  if (at != std::string::npos) visits.counter = std::atoi(iniText.c_str() + at + 6);
  visits.records = WholeRecords(logText, &visits.broken);
  return visits;
}
