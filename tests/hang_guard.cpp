// The hang guard: a watcher thread that waits for the limit or for the end
// of the watch, whichever comes first. pidfd_open and pidfd_send_signal are
// called through syscall(2): some C library versions declare them without C
// linkage.
#include "tests/hang_guard.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {

HangGuard::HangGuard(pid_t pid, std::chrono::seconds limit, std::function<void()> release)
    : pidfd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))), release_(std::move(release)) {
  if (pidfd_ < 0) throw std::runtime_error("pidfd_open failed");
  watcher_ = std::thread([this, limit] { Watch(limit); });
}

HangGuard::~HangGuard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_one();
  watcher_.join();
  close(pidfd_);
}

void HangGuard::Watch(std::chrono::seconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_.wait_for(lock, limit, [this] { return stopping_; })) return;
  fired_.store(true);
  syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  if (release_) release_();
}

}  // namespace testing_support
