// Content section 1 ("MSCompressed") of a compiled-help file: one LZX stream
// holding the compressed files back to back. Its compressed bytes are the
// section-0 file "::DataSpace/Storage/MSCompressed/Content"; its parameters
// are in ".../ControlData" (LZXC: window size, reset interval) and in the
// reset table (uncompressed length, the compressed offset of every reset
// point), all located from our own directory.
//
// libmspack's chmd extract() does the decompression: it is handed an
// mschmd_header and mschmd_file records that we fill in (content offset,
// the section-1 system files), never a header from its own open(), and it
// writes through MspackMemorySystem into the caller's buffer. Decompression
// always starts at a reset point; the blocks between reset points that a
// read uses only in part are kept in a small cache (about 4 MB), because
// neighbouring files share them and a directory-order walk visits the
// files out of their order in the section. Memory stays at the LZX window,
// the cache and the caller's buffer.
#pragma once

#include <mspack.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chm/chm_directory.h"
#include "chm/mspack_memory_system.h"
#include "compound/byte_source.h"

namespace chm {

// The section-1 system files, as the directory names them.
extern const char kContentName[];
extern const char kControlDataName[];
extern const char kSpanInfoName[];
extern const char kResetTableName[];

// Sets the cache budget of sections opened afterwards (4 MB by default; 0
// turns the cache off). For tests only.
void SetLzxCacheBudgetForTesting(uint64_t bytes);

class LzxSection {
 public:
  // Locates and checks the section's system files. Null, with a message,
  // when section 1 cannot be read; section-0 files stay readable then.
  static std::unique_ptr<LzxSection> Open(std::shared_ptr<const compound::ByteSource> source,
                                          const ItsfHeader& itsf,
                                          const std::vector<DirectoryEntry>& entries,
                                          std::string* error);
  ~LzxSection();
  LzxSection(const LzxSection&) = delete;
  LzxSection& operator=(const LzxSection&) = delete;

  // Uncompressed length of the section, from the reset table.
  uint64_t length() const { return length_; }

  // Decompresses [offset, offset + len) of the section into `buf` and sets
  // *delivered to the bytes written there. Fails, with *delivered the bytes
  // that came before the fault, when the range runs past the section or the
  // data is damaged. Safe to call from several threads (one at a time runs).
  bool Read(uint64_t offset, void* buf, size_t len, size_t* delivered, std::string* error);

 private:
  // One block of decompressed data, from one reset point to the next.
  struct Block {
    std::unique_ptr<uint8_t[]> data;  // reset_interval_ bytes
    uint64_t index = 0;               // block number: section offset / reset interval
    uint64_t last_use = 0;
    bool valid = false;
  };

  explicit LzxSection(std::shared_ptr<const compound::ByteSource> source);
  void DropDecoder();
  // One call of libmspack's extract() for [offset, offset + n) into `out`.
  bool Extract(uint64_t offset, uint8_t* out, uint64_t n, size_t* written, std::string* error);
  Block* CachedBlock(uint64_t index);
  // A block to fill: a new one while the budget allows, else the least
  // recently used. Null when memory for the first one cannot be had.
  Block* FreeBlock();

  std::mutex mutex_;
  MspackMemorySystem system_;
  mschmd_header header_{};
  mschmd_file content_{}, control_{}, reset_table_{}, span_info_{};
  std::string names_[4];
  mschm_decompressor* decoder_ = nullptr;
  // Where the decoder stands: the section offset after the last range it
  // produced. Meaningful only while decoder_ is set.
  uint64_t position_ = 0;

  uint64_t length_ = 0;
  uint64_t reset_interval_ = 0;  // bytes of uncompressed data between reset points
  uint64_t reset_entries_ = 0;   // entries in the reset table
  bool has_span_info_ = false;

  std::vector<Block> cache_;
  size_t cache_blocks_ = 0;  // 0: no cache
  uint64_t use_clock_ = 0;
};

}  // namespace chm
