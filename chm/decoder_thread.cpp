// The plain decoder thread (see decoder_thread.h).
#include "chm/decoder_thread.h"

#include <new>
#include <system_error>
#include <thread>

namespace chm {
namespace {

// The thread starts in the constructor, and destruction waits for the body to finish.
class PlainThread : public DecoderThread {
 public:
  explicit PlainThread(std::function<void()> body) : thread_(std::move(body)) {}
  ~PlainThread() override { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace

std::unique_ptr<DecoderThread> StartPlainThread(std::function<void()> body) {
  // A thread that cannot be started, or memory refused, gives null instead of an exception.
  try {
    return std::make_unique<PlainThread>(std::move(body));
  } catch (const std::system_error&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace chm
