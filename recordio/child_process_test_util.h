// Runs a piece of a test in a forked child, so that code that ends the process
// (failure reports, signal handlers, exit) can be watched from outside.
#pragma once

#include <functional>
#include <string>

namespace recordio {

struct ChildResult {
  std::string out;     // what the child wrote on standard output
  std::string err;     // and on standard error
  int exit_code = -1;  // when it exited
  int signal = 0;      // the signal that ended it, 0 when it exited
};

// Forks; the child runs `body` with standard output and error going to files
// and then exits with status 0. Returns what the child did.
ChildResult RunInChild(const std::function<void()>& body);

}  // namespace recordio
