#pragma once
// Bounds on the nesting of one script run, so that no page can exhaust a worker thread's
// stack: nested evaluations (parentheses do not nest calls; function arguments and array
// indexes do), interpreter levels (bodies of IF, ELSE, WHILE, REPEAT and subroutines) and
// subroutine calls. With these bounds a run needs well under 1 MiB.

// The outermost evaluation of an expression and the page's own level are not counted: an
// expression may nest 16 evaluations below its own, and the page 64 bodies below itself.
constexpr int MAX_EVALUATION_DEPTH = 16;  // error 262 beyond
constexpr int MAX_LEVEL_DEPTH = 64;       // error 264 beyond
constexpr int MAX_CALL_DEPTH = 16;        // error 265 beyond

// The depths of one run (ScriptRun), or of whatever else reads script text as a run does.
struct NestingDepths {
  int evaluation = 0;
  int level = 0;
  int call = 0;
};

// Counts one nesting step in *depth for as long as it lives. Entered() is false when the
// bound was already reached; the step must then not be taken.
template <int Limit>
class NestingGuard {
 public:
  explicit NestingGuard(int& depth) : depth_(depth), entered_(depth < Limit) {
    if (entered_) ++depth_;
  }
  ~NestingGuard() {
    if (entered_) --depth_;
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool Entered() const { return entered_; }

 private:
  int& depth_;
  bool entered_;
};

using EvaluationGuard = NestingGuard<MAX_EVALUATION_DEPTH + 1>;
using LevelGuard = NestingGuard<MAX_LEVEL_DEPTH + 1>;
using CallGuard = NestingGuard<MAX_CALL_DEPTH>;
