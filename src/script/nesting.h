#pragma once
// Bounds on the nesting of one thread's script run, so that no page can exhaust a worker
// thread's stack: nested evaluations (parentheses do not nest calls; function arguments
// and array indexes do), interpreter levels (bodies of IF, ELSE, WHILE, REPEAT and
// subroutines) and subroutine calls. With these bounds a run needs well under 1 MiB.
#include "server/report.h"

// The outermost evaluation of an expression and the page's own level are not counted: an
// expression may nest 16 evaluations below its own, and the page 64 bodies below itself.
constexpr int MAX_EVALUATION_DEPTH = 16;  // error 262 beyond
constexpr int MAX_LEVEL_DEPTH = 64;       // error 264 beyond
constexpr int MAX_CALL_DEPTH = 16;        // error 265 beyond

// Counts one nesting step of a kind for as long as it lives. Entered() is false when the
// bound was already reached; the step must then not be taken.
template <int& (*Counter)(), int Limit>
class NestingGuard {
 public:
  NestingGuard() : entered_(Counter() < Limit) {
    if (entered_) ++Counter();
  }
  ~NestingGuard() {
    if (entered_) --Counter();
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool Entered() const { return entered_; }

 private:
  bool entered_;
};

int& EvaluationDepth();
int& LevelDepth();
int& CallDepth();

using EvaluationGuard = NestingGuard<EvaluationDepth, MAX_EVALUATION_DEPTH + 1>;
using LevelGuard = NestingGuard<LevelDepth, MAX_LEVEL_DEPTH + 1>;
using CallGuard = NestingGuard<CallDepth, MAX_CALL_DEPTH>;
