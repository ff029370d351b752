// The LZX decoder held against libmspack: every corpus file's section 1,
// frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "chm/lzx/lzx_oracle.h"
#include "tests/temp_dir.h"

namespace lzx {
namespace {

std::string ChmDir() {
  const std::string corpus = testing_support::CorpusDir();
  return corpus.empty() ? "" : corpus + "/chm";
}

TEST(LzxOracle, EveryCorpusSectionDecodesAsLibmspackDecodesIt) {
  if (ChmDir().empty()) GTEST_SKIP() << "shared corpus not found (../shared/corpus)";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(ChmDir()))
    if (e.path().extension() == ".chm") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int compared = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    auto source = std::make_shared<container::MemorySource>(testing_support::ReadFile(path));
    chm::LzxLayout layout;
    std::string error;
    if (!ReadSectionLayout(*source, &layout, &error)) continue;  // no section 1
    std::string bytes(source->Size(), '\0');
    source->ReadAt(0, bytes.data(), bytes.size());
    const DecodedFrames theirs = DecodeWithLibmspack(source, layout);
    const DecodedFrames ours = DecodeWithOurs(bytes, layout);
    EXPECT_EQ("", CompareFrames(ours, theirs));
    EXPECT_GT(ours.frames.size(), 0u);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace lzx
