/*
 * Runs a test body in a forked child whose standard output and error go to two files in a
 * temporary directory, waits for the child, then reads both files back. The result holds both
 * texts, plus the exit status or the ending signal.
 */
#include "recordio/child_process_test_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tests/temp_dir.h"

namespace recordio {

ChildResult RunInChild(const std::function<void()>& body) {
  testing_support::TempDir dir;
  const std::string out_path = dir.Join("out"), err_path = dir.Join("err");
  // Flushing every stdio stream first keeps text still buffered in the parent from being copied
  // into the child and written twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Status 125 marks a child that could not open its files, apart from a body that exits with 0.
    if (out < 0 || err < 0) _exit(125);
    dup2(out, 1);
    dup2(err, 2);
    body();
    _exit(0);
  }
  int status = 0;
  // waitpid is retried when a signal interrupts it, so the status is read only once the child has
  // really ended.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildResult result;
  result.out = testing_support::ReadFile(out_path);
  result.err = testing_support::ReadFile(err_path);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace recordio
