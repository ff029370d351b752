// Test helper: writes small compiled-help files in memory, with every file
// stored uncompressed in content section 0, in the layout real compilers use
// (ITSF header, header section 0, ITSP header and directory chunks, then the
// content) or with the directory at the end of the file. The offsets of the
// parts are returned so that tests can damage them on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/lzx_encoder.h"

namespace testing_support {

// One directory entry, written as given.
struct RawEntry {
  std::string name;
  uint64_t section = 0;
  uint64_t offset = 0;  // within the section (section 0: from the content start)
  uint64_t length = 0;
};

struct BuildOptions {
  uint32_t version = 3;
  uint32_t chunk_size = 4096;
  size_t entries_per_chunk = 0;  // 0: as many as fit in a chunk
  // Content first and the directory last, with a stored content offset of 0
  // (section-0 offsets then count from the file start), as in hachoir_7zip.chm.
  bool directory_at_end = false;
  uint32_t header_section0_length = 24;
  // The ITSP "first PMGL chunk" field; -1 stores the real head, chunk 0.
  int64_t first_pmgl = -1;
  bool add_index_chunk = false;  // append a PMGI chunk after the PMGL chunks
};

struct BuiltChm {
  std::string bytes;
  uint64_t section0_offset = 0;  // header section 0
  uint64_t itsp_offset = 0;
  uint64_t chunks_offset = 0;
  uint32_t chunk_size = 0;
  uint32_t num_chunks = 0;
  uint64_t content_offset = 0;  // where section 0 data begins in the file
  uint64_t chunk_offset(uint32_t i) const { return chunks_offset + uint64_t{i} * chunk_size; }
};

std::string EncInt(uint64_t v);

// Writes the entries as given (their order is the directory order) and
// `content` as section 0.
BuiltChm BuildChm(const std::vector<RawEntry>& entries, const std::string& content,
                  const BuildOptions& options = {});

// A file for BuildChmFiles: a name ending in "/" is a folder entry.
struct FileSpec {
  std::string name;
  std::string data;
};

// Lays the files' data out in section 0, one after the other, and writes an
// entry for each, in the order given.
BuiltChm BuildChmFiles(const std::vector<FileSpec>& files, const BuildOptions& options = {});

// A file whose files lie in content section 1, LZX-compressed as
// uncompressed blocks (the simplest valid LZX data; libmspack decodes it
// like any other): blocks of `block_frames` frames (0: one per reset
// interval), the data padded with zeros
// to a whole interval as compilers do, a reset table entry per frame, the
// control data and, optionally, the span info. The directory lists the
// section's system files in section 0, then the files in the order given by
// `directory_order` (indices into the files; empty: section order).
struct LzxOptions {
  uint32_t reset_interval_frames = 2;  // 32 KB frames between reset points
  uint32_t window_frames = 2;
  uint32_t block_frames = 0;
  bool span_info = true;
  std::vector<size_t> directory_order;
  // The LZX data made by this encoder instead (its window and interval
  // must be the ones above), or given as it is (with its reset table
  // entries, one per frame).
  const LzxEncodeOptions* encode = nullptr;
  const LzxStream* given = nullptr;
  // False: a reset table without entries (the span info gives the length).
  bool reset_entries = true;
};

struct BuiltLzxChm {
  BuiltChm chm;
  std::string section;  // the uncompressed section 1, without the padding
  // File offsets: the LZX data, each block's header (whose first 16-bit
  // word holds the block type), and the reset table's entries.
  uint64_t lzx_offset = 0;
  std::vector<uint64_t> block_headers;
  uint64_t reset_entries_offset = 0;
  uint64_t frames() const { return (section.size() + 0x7FFF) / 0x8000; }
};

// `files` in section order; names start with "/".
BuiltLzxChm BuildLzxChm(const std::vector<FileSpec>& files, const LzxOptions& options = {});

// Little-endian patches for damage tests.
void Put32(std::string* bytes, uint64_t offset, uint32_t v);
void Put64(std::string* bytes, uint64_t offset, uint64_t v);

}  // namespace testing_support
