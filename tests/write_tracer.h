// Stops a program at a known point of its output: the program runs traced
// (ptrace), system call by system call, until it enters a given write(2) to
// a given file. A test can then act at that very point (send a signal, say)
// and let the program go on, instead of guessing when the point is reached.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// Starts a program as Start (temp_dir.h) does, in a child that asks to be
// traced. Where tracing is refused the child writes "tracing refused" on
// standard error and exits with status 125.
pid_t StartTraced(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::string& out_path, const std::string& err_path);

struct WriteStop {
  bool reached = false;       // the child is stopped as it enters that write
  size_t bytes_before = 0;    // bytes the earlier writes to the file asked to write
  size_t bytes = 0;           // and this one
  int status = 0;             // the wait status when the child ended instead
  std::string failure;        // why the write was not reached
};

// Follows the child `pid` of StartTraced until it enters its `count`-th
// write(2) to the file at `path` (the same file, by device and inode) and
// leaves it stopped there, still traced: the caller detaches it
// (PTRACE_DETACH) or kills it. Signals the child receives meanwhile are
// passed on to it. When the write is not reached the child has ended and has
// been waited for (killed first, should following it fail while it ran).
WriteStop FollowToWrite(pid_t pid, const std::string& path, int count);

}  // namespace testing_support
