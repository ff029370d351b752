// A writer of version-4 compound files (4096-byte sectors) with streams of
// any 64-bit size, written sparse: only the header, the FAT, the DIFAT (a
// chain of sectors where the FAT needs more than 109), the directory and
// each stream's given bytes are written; the rest of each stream is a hole,
// read as zeros. Streams follow the directory after `gap_sectors` unused
// sectors, each in one run of consecutive sectors, so that a small stream
// can lie past 4 GiB and beyond sector 2^20. Used by the tests and by the
// benchmark of streams of several GiB. Written from the published format
// description; it shares no code with the reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct SparseStream {
  std::u16string name;        // at most 31 units
  uint64_t size = 0;          // at least 4096 (streams below that would belong in the mini stream)
  std::string head;           // written at the stream's start
  uint64_t marker_every = 0;  // when non-zero, SparseMarker bytes at each multiple of it and at the end
};

// The 8 bytes written at `offset` of stream number `index` (a marker): the
// text "@" then 7 hex digits of offset / 4096, so that a misplaced block shows.
std::string SparseMarker(size_t index, uint64_t offset);

// Writes the file at `path` with the streams under the root, in a balanced
// tree of the format's name order. False with a message on a failed write.
bool WriteSparseCfb(const std::string& path, const std::vector<SparseStream>& streams, uint64_t gap_sectors,
                    std::string* error);

}  // namespace testing_support
