// A thread for one decoder of section 1, started with a small stack of its
// own size (the default is 8 MB of address space, which a limit on memory
// may refuse for nothing). A thread that cannot be started is an answer,
// not an exception: the section then works with fewer decoders.
#pragma once

#include <pthread.h>

#include <functional>
#include <memory>

namespace chm {

class DecoderThread {
 public:
  // Null when the thread cannot be started.
  static std::unique_ptr<DecoderThread> Start(std::function<void()> body);
  // Joins the thread.
  ~DecoderThread();
  DecoderThread(const DecoderThread&) = delete;
  DecoderThread& operator=(const DecoderThread&) = delete;

 private:
  DecoderThread() = default;
  static void* Run(void* self);

  std::function<void()> body_;
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace chm
