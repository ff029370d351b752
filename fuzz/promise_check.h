// The one way a fuzz target reports a broken promise: a line on standard
// error naming the promise, then abort(), which the fuzzer (and the replay
// in the test suite) takes as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz_support {

[[noreturn]] inline void Broken(const char* promise) {
  std::fprintf(stderr, "promise broken: %s\n", promise);
  std::abort();
}

inline void Check(bool ok, const char* promise) {
  if (!ok) Broken(promise);
}

}  // namespace fuzz_support
