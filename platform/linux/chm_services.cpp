// The compiled-help reader's services on Linux (see chm_services.h).
#include "platform/linux/chm_services.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <new>

#include "platform/linux/temp_spill_file.h"

namespace linux_platform {
namespace {

// The LZX decoder keeps its window, tables and compressed bytes on the heap;
// the deepest stack is its decoding loop's few hundred bytes plus the
// reader's error texts. One size for every
// build: the sanitizer builds, whose frames are larger, run their decoder
// threads on it too.
constexpr size_t kStackSize = 512u << 10;

class SmallStackThread : public chm::DecoderThread {
 public:
  explicit SmallStackThread(std::function<void()> body) : body_(std::move(body)) {}
  ~SmallStackThread() override {
    if (started_) pthread_join(thread_, nullptr);
  }

  bool Start() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    started_ = pthread_attr_setstacksize(&attr, kStackSize) == 0 &&
               pthread_create(&thread_, &attr, &SmallStackThread::Run, this) == 0;
    pthread_attr_destroy(&attr);
    return started_;
  }

 private:
  static void* Run(void* self) {
    static_cast<SmallStackThread*>(self)->body_();
    return nullptr;
  }

  std::function<void()> body_;
  pthread_t thread_{};
  bool started_ = false;
};

class MappedMemory : public chm::StoreMemory {
 public:
  MappedMemory(void* bytes, size_t size) : bytes_(bytes), size_(size) {}
  ~MappedMemory() override { munmap(bytes_, size_); }
  uint8_t* bytes() override { return static_cast<uint8_t*>(bytes_); }

 private:
  void* bytes_;
  size_t size_;
};

}  // namespace

std::unique_ptr<chm::DecoderThread> StartSmallStackThread(std::function<void()> body) {
  std::unique_ptr<SmallStackThread> t(new (std::nothrow) SmallStackThread(std::move(body)));
  if (t == nullptr || !t->Start()) return nullptr;
  return t;
}

std::unique_ptr<chm::StoreMemory> MapStoreMemory(size_t size) {
  void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  madvise(m, size, MADV_HUGEPAGE);
  madvise(m, size, MADV_POPULATE_WRITE);
  std::unique_ptr<chm::StoreMemory> memory(new (std::nothrow) MappedMemory(m, size));
  if (memory == nullptr) munmap(m, size);
  return memory;
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

chm::ChmOptions PlatformChmOptions(unsigned decoders) {
  chm::ChmOptions options;
  options.decoders = decoders;
  options.start_thread = &StartSmallStackThread;
  options.make_memory = &MapStoreMemory;
  options.make_spill = &MakeTempSpillFile;
  return options;
}

}  // namespace linux_platform
