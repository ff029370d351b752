// The in-memory mspack_system (see mspack_memory_system.h). Each member
// keeps to the contract mspack.h documents: read() returns fewer bytes than
// asked at the end of the data, and on purpose at the read limit (libmspack
// reads on where it needs more), write() fewer only when the buffer is full,
// seek() non-zero for a position outside the input.
#include "chm/lzx/mspack_memory_system.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace chm {

struct MspackMemorySystem::File {
  MspackMemorySystem* owner;
  bool output;
  uint64_t pos;  // input position
};

MspackMemorySystem::MspackMemorySystem(std::shared_ptr<const container::ByteSource> input)
    : input_(std::move(input)) {
  std::memset(&sys_, 0, sizeof sys_);
  sys_.base.open = &Open;
  sys_.base.close = &Close;
  sys_.base.read = &Read;
  sys_.base.write = &Write;
  sys_.base.seek = &Seek;
  sys_.base.tell = &Tell;
  sys_.base.message = &Message;
  sys_.base.alloc = &Alloc;
  sys_.base.free = &Free;
  sys_.base.copy = &Copy;
  sys_.base.null_ptr = nullptr;
  sys_.owner = this;
}

bool MspackMemorySystem::SelfTest() {
  int result = MSPACK_ERR_OK;
  MSPACK_SYS_SELFTEST(result);
  return result == MSPACK_ERR_OK;
}

void MspackMemorySystem::SetOutput(void* buf, size_t capacity) {
  out_ = static_cast<unsigned char*>(buf);
  capacity_ = capacity;
  written_ = 0;
}

void MspackMemorySystem::CountReadsIn(uint64_t begin, uint64_t end) {
  counted_begin_ = begin;
  counted_end_ = end;
}

uint64_t MspackMemorySystem::TakeCountedReads() {
  const uint64_t n = counted_;
  counted_ = 0;
  return n;
}

mspack_file* MspackMemorySystem::Open(mspack_system* self, const char* filename, int mode) {
  MspackMemorySystem* owner = reinterpret_cast<System*>(self)->owner;
  if (filename == nullptr) return nullptr;
  bool output;
  if (mode == MSPACK_SYS_OPEN_READ && std::strcmp(filename, kInputName) == 0) {
    output = false;
  } else if (mode == MSPACK_SYS_OPEN_WRITE && std::strcmp(filename, kOutputName) == 0) {
    output = true;
    owner->written_ = 0;
  } else {
    return nullptr;
  }
  File* f = new (std::nothrow) File{owner, output, 0};
  return reinterpret_cast<mspack_file*>(f);
}

void MspackMemorySystem::Close(mspack_file* file) { delete reinterpret_cast<File*>(file); }

int MspackMemorySystem::Read(mspack_file* file, void* buffer, int bytes) {
  File* f = reinterpret_cast<File*>(file);
  if (f == nullptr || f->output || bytes < 0) return -1;
  MspackMemorySystem* o = f->owner;
  // The bit reader wants a word or two past the end of a stretch; 64 bytes
  // give it that.
  constexpr uint64_t kPastLimit = 4096, kSmallRead = 64;
  size_t want = static_cast<size_t>(bytes);
  const bool data = f->pos >= o->counted_begin_ && f->pos < o->counted_end_ &&
                    std::find(o->whole_reads_.begin(), o->whole_reads_.end(), f->pos) == o->whole_reads_.end();
  if (data && f->pos < o->read_limit_)
    want = static_cast<size_t>(std::min<uint64_t>(want, o->read_limit_ - f->pos));
  else if (data && f->pos - o->read_limit_ < kPastLimit)
    want = static_cast<size_t>(std::min<uint64_t>(want, kSmallRead));
  const size_t n = o->input_->ReadAt(f->pos, buffer, want);
  const uint64_t zero_from = std::max(f->pos, o->zeroed_begin_), zero_to = std::min(f->pos + n, o->zeroed_end_);
  if (zero_from < zero_to) std::memset(static_cast<char*>(buffer) + (zero_from - f->pos), 0, zero_to - zero_from);
  const uint64_t from = std::max(f->pos, o->counted_begin_);
  const uint64_t to = std::min(f->pos + n, o->counted_end_);
  if (from < to) o->counted_ += to - from;
  f->pos += n;
  return static_cast<int>(n);
}

int MspackMemorySystem::Write(mspack_file* file, void* buffer, int bytes) {
  File* f = reinterpret_cast<File*>(file);
  if (f == nullptr || !f->output || bytes < 0) return -1;
  MspackMemorySystem* o = f->owner;
  size_t n = static_cast<size_t>(bytes);
  if (n > o->capacity_ - o->written_) n = o->capacity_ - o->written_;
  if (n > 0) std::memcpy(o->out_ + o->written_, buffer, n);
  o->written_ += n;
  return static_cast<int>(n);
}

int MspackMemorySystem::Seek(mspack_file* file, off_t offset, int mode) {
  File* f = reinterpret_cast<File*>(file);
  if (f == nullptr || f->output) return 1;
  const uint64_t size = f->owner->input_->Size();
  // Positions are worked out in signed 64 bits after checking that neither
  // operand is near the ends of the range.
  const int64_t limit = int64_t{1} << 62;
  if (offset <= -limit || offset >= limit || size >= static_cast<uint64_t>(limit)) return 1;
  int64_t base;
  switch (mode) {
    case MSPACK_SYS_SEEK_START: base = 0; break;
    case MSPACK_SYS_SEEK_CUR: base = static_cast<int64_t>(f->pos); break;
    case MSPACK_SYS_SEEK_END: base = static_cast<int64_t>(size); break;
    default: return 1;
  }
  const int64_t target = base + offset;
  if (target < 0 || static_cast<uint64_t>(target) > size) return 1;
  f->pos = static_cast<uint64_t>(target);
  return 0;
}

off_t MspackMemorySystem::Tell(mspack_file* file) {
  File* f = reinterpret_cast<File*>(file);
  if (f == nullptr) return -1;
  return static_cast<off_t>(f->output ? f->owner->written_ : f->pos);
}

void MspackMemorySystem::Message(mspack_file*, const char*, ...) {}

// Through operator new, so that libmspack's memory is counted and refused
// where the rest of the program's is (a test replaces operator new).
void* MspackMemorySystem::Alloc(mspack_system*, size_t bytes) {
  return ::operator new(bytes, std::nothrow);
}

void MspackMemorySystem::Free(void* ptr) { ::operator delete(ptr); }

void MspackMemorySystem::Copy(void* src, void* dest, size_t bytes) { std::memcpy(dest, src, bytes); }

}  // namespace chm
