// Writes the compound file of the large-stream benchmark, sparse: version 4,
// streams of 1 GiB, 2^32, 2^32 + 1 and 5 GiB + 12,345 bytes, zeros but for
// a marker every 256 MiB and at each stream's end (tests/sparse_cfb_writer.h).
// About 14.4 GB long, a few MB of it on disk.
// Usage: stgunpack_make_large_cfb OUTPUT
#include <iostream>
#include <string>
#include <vector>

#include "tests/sparse_cfb_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: stgunpack_make_large_cfb OUTPUT\n";
    return 2;
  }
  const uint64_t kGiB = uint64_t{1} << 30, kMarkers = 256ull << 20;
  const std::vector<testing_support::SparseStream> streams = {
      {u"1 GiB", kGiB, "start of 1 GiB", kMarkers},
      {u"4 GiB", 4 * kGiB, "start of 4 GiB", kMarkers},
      {u"4 GiB + 1", 4 * kGiB + 1, "start of 4 GiB + 1", kMarkers},
      {u"5 GiB + 12345", 5 * kGiB + 12345, "start of 5 GiB + 12345", kMarkers},
  };
  std::string error;
  if (!testing_support::WriteSparseCfb(argv[1], streams, 0, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  return 0;
}
