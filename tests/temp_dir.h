// Test helpers shared by every test binary: a scratch directory that removes
// itself, whole-file read and write, the shared corpus, and running a program
// (or a piece of a test) in a child with its standard streams captured.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string Join(const std::string& name) const;

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// The shared corpus directory ("<shared>/corpus"), or "" when it is absent.
std::string CorpusDir();

struct RunResult {
  std::string out;    // standard output
  std::string err;    // standard error
  int exit_code = -1; // exit status when the program exited normally
  int signal = 0;     // the signal that ended it, 0 when it exited
};

// Runs argv[0] (a path) with the given arguments in directory `cwd`, with
// standard input from /dev/null, and waits for it. `in_child`, when given,
// runs in the child before it enters `cwd` and starts the program (to change
// the user it runs as, for example); it may make only async-signal-safe
// calls. A child that cannot enter `cwd` or start the program says so on
// standard error and exits with status 126 or 127.
RunResult Run(const std::vector<std::string>& argv, const std::string& cwd,
              const std::function<void()>& in_child = {});

// Starts argv[0] as Run does, but with standard output and error going to the
// files `out_path` and `err_path`, and returns the child's process id without
// waiting for it.
pid_t Start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& out_path,
            const std::string& err_path, const std::function<void()>& in_child = {});

// Forks; in the child, standard input comes from /dev/null and standard
// output and error go to `out_fd` and `err_fd`. Returns 0 in the child and the
// child's process id in the parent: the one fork of Run, Start and RunInChild.
pid_t ForkWithStreams(int out_fd, int err_fd);

// ForkWithStreams to the files `out_path` and `err_path`, created or
// truncated.
pid_t ForkWithOutputTo(const std::string& out_path, const std::string& err_path);

// Waits for the child `pid` and records how it ended in `exit_code` and
// `signal` of *result.
void WaitForEnd(pid_t pid, RunResult* result);

// Forks; the child runs `body` with standard output and error going to files
// and then exits with status 0. Returns what the child did, so that code that
// ends the process (failure reports, signal handlers, exit) can be watched
// from outside.
RunResult RunInChild(const std::function<void()>& body);

}  // namespace testing_support
