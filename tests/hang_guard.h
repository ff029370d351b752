// A guard for a test that waits on a child process. The test synchronises
// with the child on events (a FIFO opened, a system call reached, the child's
// end); should the child hang instead, the guard kills it after a limit far
// above the case's normal time, so that the test fails rather than hangs.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace testing_support {

// A limit for cases that take well under a second on an idle machine: only a
// hang reaches it, however busy the machine.
inline constexpr std::chrono::seconds kHangLimit{120};

class HangGuard {
 public:
  // Watches `pid` (a child not yet waited for). After `limit` it kills the
  // child with SIGKILL and then calls `release`, which frees the test from
  // whatever else it may be blocked on (such as its open of a FIFO that the
  // child never opened).
  explicit HangGuard(pid_t pid, std::chrono::seconds limit = kHangLimit,
                     std::function<void()> release = {});
  // Stops watching; the child is left alone.
  ~HangGuard();
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

  // True when the limit was reached and the child killed.
  bool fired() const { return fired_.load(); }

 private:
  void Watch(std::chrono::seconds limit);

  int pidfd_;  // kills the child, never a later process that reuses its id
  std::function<void()> release_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::atomic<bool> fired_{false};
  std::thread watcher_;
};

}  // namespace testing_support
