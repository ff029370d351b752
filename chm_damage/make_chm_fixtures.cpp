// make_chm_fixtures: writes the compiled-help files with an LZX content
// section that the damage test (chm_damage.py) damages besides the corpus,
// made by the tests' own writer (tests/chm_builder.h). Their LZX data are
// uncompressed blocks, so damage inside a block changes bytes without
// stopping the decoder, and damage to a block header or a reset table entry
// stops it: both sides of the section reader's recovery. The three differ
// in reset interval, block size, span info and directory order.
//
// Usage: make_chm_fixtures OUTPUT_DIRECTORY
// Prints one line per file: its name and how it is laid out.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cfb_writer.h"
#include "tests/chm_builder.h"

namespace {

using testing_support::BuildLzxChm;
using testing_support::FileSpec;
using testing_support::LzxOptions;
using testing_support::PatternBytes;

bool Save(const std::string& directory, const char* name, const std::string& bytes, const char* what) {
  std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_chm_fixtures: cannot write %s/%s\n", directory.c_str(), name);
    return false;
  }
  std::printf("%s: %s\n", name, what);
  return true;
}

// `count` files in a folder and at the top, of sizes that make some of them
// span reset points and frames and others sit inside one frame.
std::vector<FileSpec> Files(size_t count, size_t base_size, unsigned seed) {
  std::vector<FileSpec> files;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = base_size * (1 + i % 4) + 1000 * i + 7;
    const std::string name = (i % 3 == 2 ? "/pages/page" : "/file") + std::to_string(i) + ".htm";
    files.push_back({name, PatternBytes(size, seed + static_cast<unsigned>(i))});
  }
  return files;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_chm_fixtures OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  {
    LzxOptions o;
    o.reset_interval_frames = 2;
    o.window_frames = 2;
    ok = Save(dir, "built_interval2_span.chm", BuildLzxChm(Files(12, 9000, 1), o).chm.bytes,
              "reset interval and window 2 frames, one block per interval, span info") && ok;
  }
  {
    LzxOptions o;
    o.reset_interval_frames = 1;
    o.window_frames = 1;
    o.span_info = false;
    ok = Save(dir, "built_interval1_nospan.chm", BuildLzxChm(Files(10, 7000, 40), o).chm.bytes,
              "reset interval and window 1 frame, no span info") && ok;
  }
  {
    LzxOptions o;
    o.reset_interval_frames = 4;
    o.window_frames = 4;
    o.block_frames = 1;
    const std::vector<FileSpec> files = Files(14, 12000, 80);
    for (size_t i = files.size(); i > 0; --i) o.directory_order.push_back(i - 1);
    ok = Save(dir, "built_interval4_blocks.chm", BuildLzxChm(files, o).chm.bytes,
              "reset interval and window 4 frames, a block per frame, span info, directory in reverse "
              "section order") && ok;
  }
  return ok ? 0 : 1;
}
