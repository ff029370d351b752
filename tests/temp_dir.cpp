// POSIX implementation of the shared test helpers.
#include "tests/temp_dir.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // TMPDIR is used when set and non-empty, else /tmp; mkdtemp fills in the XXXXXX in place, hence
  // the writable buffer.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/dsvdtest.XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // Every call takes this error code, so the destructor never throws and failures are ignored.
  std::error_code ec;
  // Restore write permission first so that tests that make things read-only
  // cannot leave debris behind.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Only real directories get owner read, write and search added, enough for remove_all to list
    // and empty them. Links are left alone, so nothing outside the tree changes.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Join(const std::string& name) const { return path_ + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string CorpusDir() {
#ifdef SHARED_DIR
  // SHARED_DIR comes from the build; without it, or without the directory, the corpus counts as
  // absent.
  std::string dir = std::string(SHARED_DIR) + "/corpus";
  if (std::filesystem::is_directory(dir)) return dir;
#endif
  return "";
}

namespace {

// The child's part of Run and Start, once its standard streams are set: never
// returns.
[[noreturn]] void EnterAndExec(const std::vector<std::string>& argv, const std::string& cwd,
                               const std::function<void()>& in_child) {
  // After fork only async-signal-safe calls are made, hence write and _exit instead of stdio and
  // exit.
  if (in_child) in_child();
  if (chdir(cwd.c_str()) != 0) {
    const char kCannotEnter[] = "cannot enter the directory to run in\n";
    [[maybe_unused]] const ssize_t said = write(2, kCannotEnter, sizeof kCannotEnter - 1);
    _exit(126);
  }
  std::vector<char*> args;
  // execv takes non-const pointers; the strings live until exec replaces the process or _exit ends
  // it.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // execv does no PATH search, so argv[0] must be a path.
  execv(args[0], args.data());
  const char kCannotStart[] = "cannot start the program\n";
  [[maybe_unused]] const ssize_t said = write(2, kCannotStart, sizeof kCannotStart - 1);
  _exit(127);
}

}  // namespace

pid_t ForkWithStreams(int out_fd, int err_fd) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // 125 sets a failure here apart from the 126 and 127 of EnterAndExec.
    if (in < 0) _exit(125);
    // The new descriptors 0, 1 and 2 do not carry close-on-exec, so they survive exec, while the
    // pipe and file originals opened with O_CLOEXEC close there.
    dup2(in, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
  }
  return pid;
}

pid_t ForkWithOutputTo(const std::string& out_path, const std::string& err_path) {
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) throw std::runtime_error("cannot create " + out_path + " or " + err_path);
  const pid_t pid = ForkWithStreams(out, err);
  // Only the parent closes its copies; the child runs on with them duplicated to 1 and 2.
  if (pid != 0) {
    close(out);
    close(err);
  }
  return pid;
}

void WaitForEnd(pid_t pid, RunResult* result) {
  int status = 0;
  // Retries only when a signal interrupts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // At most one of the two is set; the other keeps its default.
  if (WIFEXITED(status)) result->exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

pid_t Start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out_path,
            const std::string& err_path, const std::function<void()>& in_child) {
  const pid_t pid = ForkWithOutputTo(out_path, err_path);
  if (pid == 0) EnterAndExec(argv, cwd, in_child);
  return pid;
}

RunResult RunInChild(const std::function<void()>& body) {
  const TempDir dir;
  const std::string out_path = dir.Join("out"), err_path = dir.Join("err");
  // Output still buffered in this process would otherwise be written twice.
  std::fflush(nullptr);
  const pid_t pid = ForkWithOutputTo(out_path, err_path);
  if (pid == 0) {
    body();
    // _exit skips this copy's exit handlers and destructors, which belong to the test process.
    _exit(0);
  }
  RunResult result;
  WaitForEnd(pid, &result);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

RunResult Run(const std::vector<std::string>& argv, const std::string& cwd,
              const std::function<void()>& in_child) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const pid_t pid = ForkWithStreams(out_pipe[1], err_pipe[1]);
  if (pid == 0) EnterAndExec(argv, cwd, in_child);
  // The parent drops its write ends; otherwise the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  // Both pipes are drained as data comes, so a child filling one pipe cannot block while the other
  // is read.
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP and POLLERR are included so that a closed pipe is read once more and yields end of
      // file.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // The child is waited for only once both streams have closed.
  WaitForEnd(pid, &result);
  return result;
}

}  // namespace testing_support
