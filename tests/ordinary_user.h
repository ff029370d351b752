// Runs a program with an ordinary user's permissions, for the cases that need
// permission bits to deny something. Root is denied nothing, so when the
// tests run as root the program runs as "nobody": from a copy that user can
// execute (the build tree may lie under a home that only root can enter), in
// directories and on fixtures given to that user. Otherwise it runs as the
// test's own user, as it is.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace testing_support {

class OrdinaryUser {
 public:
  // `program`: the path of the program the test runs. Records a test failure
  // when running as root and there is no user "nobody" to become.
  explicit OrdinaryUser(const std::string& program);
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;

  // Makes the file or directory at `path`, made by the test, the user's own.
  void Own(const std::string& path) const;

  // Runs the program with `args` in `cwd` as the user (see Run).
  RunResult Run(const std::vector<std::string>& args, const std::string& cwd) const;

 private:
  bool switching_ = false;  // running as root: the program runs as uid_/gid_
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  TempDir bin_;          // holds the user's copy of the program
  std::string program_;  // the path the program is run from
};

}  // namespace testing_support
