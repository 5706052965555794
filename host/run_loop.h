#pragma once
// The run loops of quivex serve's threads. Whatever a handler lets out (an exception of
// the HTTP parser, of a request's handling, of the module) must not end the thread, let
// alone the process: it is reported on stderr and the loop goes on. The handler that
// threw is dropped, and with it the connection it served; the others are not touched.
#include <exception>

void ReportEscapedException(const char* what);

// Calls run (one of an io_context's run functions) until it returns by itself.
template <typename RunFunction>
void RunReportingExceptions(RunFunction run) {
  for (;;) {
    try {
      run();
      return;
    } catch (const std::exception& e) {
      ReportEscapedException(e.what());
    } catch (...) {
      ReportEscapedException("an exception of unknown type");
    }
  }
}
