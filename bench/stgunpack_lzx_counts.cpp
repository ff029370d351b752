// What the compiled-help reader does with section 1 of each file named on
// the command line, read as stgunpack's walk reads it (every stream of the
// tree, depth first, in enumeration order, with the program's decoders and
// spill file): the frames the sections hold and the frames decoded, the
// compressed bytes they hold and the compressed bytes read, and the decoded
// bytes spilled, summed over the files, on standard error.
// stgunpack_bench.py divides them.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chm/chm_file.h"
#include "platform/linux/chm_services.h"

namespace {

void ReadTree(const container::StorageTree& tree, container::StorageTree::Id storage) {
  std::vector<container::StorageTree::Id> children;
  std::string error;
  if (!tree.Children(storage, &children, &error)) return;
  std::vector<char> buf;
  for (container::StorageTree::Id id : children) {
    const container::Element& e = tree.element(id);
    if (e.type == container::kTypeStorage) {
      ReadTree(tree, id);
      continue;
    }
    std::unique_ptr<container::StreamReader> reader = tree.OpenStream(id, &error);
    if (reader == nullptr) continue;
    buf.resize(static_cast<size_t>(e.size) + 1);
    bool failed = false;
    reader->Read(buf.data(), buf.size(), &failed);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  chm::LzxCounters c;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    chm::ChmOptions options = linux_platform::PlatformChmOptions(std::max(1u, std::thread::hardware_concurrency()));
    options.counters = &c;
    std::string error;
    auto tree = chm::OpenChmFile(std::make_shared<container::MemorySource>(std::move(bytes)), &error, std::move(options));
    if (tree == nullptr) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
      continue;
    }
    ReadTree(*tree, container::StorageTree::kRoot);
  }
  std::fprintf(stderr,
               "section_frames=%" PRIu64 " frames_decoded=%" PRIu64 " compressed_length=%" PRIu64
               " compressed_read=%" PRIu64 " spilled_bytes=%" PRIu64 "\n",
               c.section_frames.load(), c.frames_decoded.load(), c.compressed_length.load(),
               c.compressed_read.load(), c.spilled_bytes.load());
  return 0;
}
