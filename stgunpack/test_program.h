// Test helpers for stgunpack's tests: the built program run in a directory
// (its path is STGUNPACK_PATH, which the test targets define), and the class
// line that the listing shows for an element with no class id.
#pragma once

#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace stgunpack_testing {

// The class line of an element whose class id, state bits and reserved
// field are all zero, as the listing writes it.
inline const std::string kZero =
    "CLSID={00000000-0000-0000-0000-000000000000} State=0x00000000 reserved=0x00000000\n";

// Runs the built stgunpack with `args` in directory `cwd` (testing_support::Run).
inline testing_support::RunResult RunStgunpack(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {STGUNPACK_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::Run(argv, cwd);
}

}  // namespace stgunpack_testing
