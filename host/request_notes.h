#pragma once
// What the module told the host about one request through its listener (core/
// message_record.h): the messages with their places, the files the page's FILE commands
// read, and a script that stopped before the end of its page. Kept with the request's
// filter context, emptied when the next request begins.
#include <cstdint>
#include <string>
#include <vector>

struct NotedMessage {
  uint32_t kind = 0;   // 1 error, 2 warning, 4 information
  int id = 0;
  std::string text;
  std::string page;    // the page's file path, "" outside an expansion
  int line = 0;        // 1-based, 0 when not known
  int column = 0;
};

struct RequestNotes {
  std::vector<NotedMessage> messages;
  std::vector<std::string> includedFiles;
  bool stopped = false;   // the script stopped early: stop holds why and where
  NotedMessage stop;
  std::string page;       // the page the module expanded, when any record named it

  void Clear() {
    messages.clear();
    includedFiles.clear();
    stopped = false;
    stop = NotedMessage{};
    page.clear();
  }
};
