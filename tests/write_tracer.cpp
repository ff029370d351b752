// The write tracer, on Linux's ptrace: PTRACE_TRACEME in the child, then
// PTRACE_SYSCALL stops read with PTRACE_GET_SYSCALL_INFO. The file a write
// goes to is told by the descriptor's link in /proc.
#include "tests/write_tracer.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/temp_dir.h"

namespace testing_support {

pid_t StartTraced(const std::vector<std::string>& argv, const std::string& cwd,
                  const std::string& out_path, const std::string& err_path) {
  return Start(argv, cwd, out_path, err_path, [] {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      const char kRefused[] = "tracing refused\n";
      [[maybe_unused]] const ssize_t said = write(2, kRefused, sizeof kRefused - 1);
      _exit(125);
    }
  });
}

namespace {

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "stopped by signal " + std::to_string(WSTOPSIG(status));
}

// Waits for the next stop or the end of `pid`; false (with `failure` set) when
// the wait itself fails or the child ended.
bool WaitForStop(pid_t pid, WriteStop* stop) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    stop->failure = std::string("waitpid: ") + std::strerror(errno);
    return false;
  }
  stop->status = status;
  if (!WIFSTOPPED(status)) {
    stop->failure = "the program " + Describe(status) + " before that write";
    return false;
  }
  return true;
}

// FollowToWrite up to the stop, or false with `failure` set.
bool Follow(pid_t pid, const std::string& path, int count, WriteStop* stop) {
  // The first stop: the SIGTRAP of the program's start.
  if (!WaitForStop(pid, stop)) return false;
  struct stat file;
  if (stat(path.c_str(), &file) != 0) {
    stop->failure = "no file " + path;
    return false;
  }
  if (WSTOPSIG(stop->status) != SIGTRAP) {
    stop->failure = "the program started " + Describe(stop->status);
    return false;
  }
  // Syscall stops are told from signals by SIGTRAP | 0x80; the child dies
  // with the test should the test die first.
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0) {
    stop->failure = std::string("PTRACE_SETOPTIONS: ") + std::strerror(errno);
    return false;
  }
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
  int seen = 0;
  int pass_on = 0;  // a signal the child received, delivered as it resumes
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, pass_on) != 0) {
      stop->failure = std::string("PTRACE_SYSCALL: ") + std::strerror(errno);
      return false;
    }
    pass_on = 0;
    if (!WaitForStop(pid, stop)) return false;
    if (WSTOPSIG(stop->status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(stop->status);
      continue;
    }
    __ptrace_syscall_info info;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) {
      stop->failure = std::string("PTRACE_GET_SYSCALL_INFO: ") + std::strerror(errno);
      return false;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || info.entry.nr != SYS_write) continue;
    struct stat target;
    if (stat((fds + std::to_string(info.entry.args[0])).c_str(), &target) != 0 ||
        target.st_dev != file.st_dev || target.st_ino != file.st_ino)
      continue;
    if (++seen == count) {
      stop->reached = true;
      stop->bytes = info.entry.args[2];
      return true;
    }
    stop->bytes_before += info.entry.args[2];
  }
}

}  // namespace

WriteStop FollowToWrite(pid_t pid, const std::string& path, int count) {
  WriteStop stop;
  if (!Follow(pid, path, count, &stop) && WIFSTOPPED(stop.status)) {
    // Following failed while the child lives: end it.
    kill(pid, SIGKILL);
    waitpid(pid, &stop.status, 0);
  }
  return stop;
}

}  // namespace testing_support
