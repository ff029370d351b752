// An mspack_system (libmspack's injected I/O and memory interface) with one
// input file, a ByteSource, and one output file, a caller's memory buffer.
// libmspack's compiled-help decompressor reads the content sections through
// it and writes what it decompresses straight into the buffer, so the reader
// never touches the file system.
#pragma once

#include <mspack.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/byte_source.h"

namespace chm {

class MspackMemorySystem {
 public:
  // The names libmspack passes back to open(): the input is what
  // mschmd_header::filename says, the output what extract() is given.
  static constexpr const char* kInputName = "chm-input";
  static constexpr const char* kOutputName = "chm-output";

  explicit MspackMemorySystem(std::shared_ptr<const container::ByteSource> input);
  MspackMemorySystem(const MspackMemorySystem&) = delete;
  MspackMemorySystem& operator=(const MspackMemorySystem&) = delete;

  mspack_system* system() { return &sys_.base; }
  // False when libmspack was built with an off_t of another size than ours
  // (libmspack's MSPACK_SYS_SELFTEST).
  static bool SelfTest();

  // Where the next output file writes: at most `capacity` bytes into `buf`.
  // A write beyond that is cut short, which libmspack treats as an error.
  void SetOutput(void* buf, size_t capacity);
  size_t output_written() const { return written_; }

  // Counts the input bytes read inside [begin, end) of the input (the
  // compressed data), for the benchmarks' check that it is read once.
  void CountReadsIn(uint64_t begin, uint64_t end);
  // Input bytes read inside that range since the last call; resets the count.
  uint64_t TakeCountedReads();
  // Reads of the compressed data stop short at input offset `limit`, and
  // just past it they are small, so that a decoder that ends there has not
  // read far into what follows (where another decoder goes on). Further on,
  // and without a limit, reads are as large as asked. What a decoder reads
  // is the same either way; only the pieces differ. Reads that start at one
  // of `whole_reads` (the system files that libmspack reads whole) are
  // never cut.
  void SetReadLimit(uint64_t limit) { read_limit_ = limit; }
  void SetWholeReads(std::vector<uint64_t> whole_reads) { whole_reads_ = std::move(whole_reads); }
  // Input bytes [begin, end) are read as zeros.
  void SetZeroedRange(uint64_t begin, uint64_t end) {
    zeroed_begin_ = begin;
    zeroed_end_ = end;
  }

 private:
  struct System {
    mspack_system base;
    MspackMemorySystem* owner;
  };
  struct File;

  static mspack_file* Open(mspack_system* self, const char* filename, int mode);
  static void Close(mspack_file* file);
  static int Read(mspack_file* file, void* buffer, int bytes);
  static int Write(mspack_file* file, void* buffer, int bytes);
  static int Seek(mspack_file* file, off_t offset, int mode);
  static off_t Tell(mspack_file* file);
  static void Message(mspack_file* file, const char* format, ...);
  static void* Alloc(mspack_system* self, size_t bytes);
  static void Free(void* ptr);
  static void Copy(void* src, void* dest, size_t bytes);

  System sys_;
  std::shared_ptr<const container::ByteSource> input_;
  unsigned char* out_ = nullptr;
  size_t capacity_ = 0;
  size_t written_ = 0;
  uint64_t counted_begin_ = 0, counted_end_ = 0;
  uint64_t counted_ = 0;
  uint64_t read_limit_ = UINT64_MAX;
  std::vector<uint64_t> whole_reads_;
  uint64_t zeroed_begin_ = 0, zeroed_end_ = 0;
};

}  // namespace chm
