// A thread for one decoder of section 1, as the caller of the reader starts
// it: the reader starts none by itself (chm_options.h). The POSIX platform
// starts them with small stacks (platform/linux/chm_services.h); the plain
// default is a std::thread. A thread that cannot be started is an answer,
// not an exception: the section then works with fewer decoders.
#pragma once

#include <functional>
#include <memory>

namespace chm {

class DecoderThread {
 public:
  // Joins the thread.
  virtual ~DecoderThread() = default;
};

// Starts a thread that runs `body`; null when it cannot be started.
using DecoderThreadStarter = std::function<std::unique_ptr<DecoderThread>(std::function<void()> body)>;

// A std::thread with the library's default stack.
std::unique_ptr<DecoderThread> StartPlainThread(std::function<void()> body);

}  // namespace chm
