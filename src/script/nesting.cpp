#include "script/nesting.h"

// One run at a time per thread, so per-thread counters are the run's counters.
int& EvaluationDepth() {
  thread_local int depth = 0;
  return depth;
}
int& LevelDepth() {
  thread_local int depth = 0;
  return depth;
}
int& CallDepth() {
  thread_local int depth = 0;
  return depth;
}
