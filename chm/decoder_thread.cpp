// Decoder threads with small stacks (see decoder_thread.h).
#include "chm/decoder_thread.h"

#include <new>

namespace chm {
namespace {

// libmspack's decoder keeps its tables on the heap; the deepest stack is a
// few kilobytes of its own plus our error texts. Sanitizer builds need more.
constexpr size_t kStackSize = 512u << 10;

}  // namespace

std::unique_ptr<DecoderThread> DecoderThread::Start(std::function<void()> body) {
  std::unique_ptr<DecoderThread> t(new (std::nothrow) DecoderThread);
  if (t == nullptr) return nullptr;
  try {
    t->body_ = std::move(body);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return nullptr;
  const bool ok = pthread_attr_setstacksize(&attr, kStackSize) == 0 &&
                  pthread_create(&t->thread_, &attr, &DecoderThread::Run, t.get()) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return nullptr;
  t->started_ = true;
  return t;
}

DecoderThread::~DecoderThread() {
  if (started_) pthread_join(thread_, nullptr);
}

void* DecoderThread::Run(void* self) {
  static_cast<DecoderThread*>(self)->body_();
  return nullptr;
}

}  // namespace chm
