// stgunpack itself, run in-process on the files named on the command line
// (same driver, same walk, same output), followed by what its LZX sections
// did, on standard error: the frames they hold and the frames decoded, the
// compressed bytes they hold and the compressed bytes read, and the decoded
// bytes spilled. stgunpack_bench.py divides them.
#include <cinttypes>
#include <cstdio>

#include "chm/lzx_counters.h"
#include "stgunpack/stgunpack.h"

int main(int argc, char* argv[]) {
  chm::ResetLzxCounts();
  const int status = RunStgUnpack(argc, argv);
  std::fflush(stdout);
  const chm::LzxCounts c = chm::ReadLzxCounts();
  std::fprintf(stderr,
               "section_frames=%" PRIu64 " frames_decoded=%" PRIu64 " compressed_length=%" PRIu64
               " compressed_read=%" PRIu64 " spilled_bytes=%" PRIu64 "\n",
               c.section_frames, c.frames_decoded, c.compressed_length, c.compressed_read, c.spilled_bytes);
  return status;
}
