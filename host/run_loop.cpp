/*
 * Reports on stderr an exception that RunReportingExceptions has caught.
 */
#include "run_loop.h"

#include <cstdio>

void ReportEscapedException(const char* what) {
  std::fprintf(stderr, "quivex serve: a connection was closed after an error: %s\n", what);
}
