// The tree of every corpus CHM against 7-Zip, run as an independent reader:
// `7z l -slt` lists the paths and sizes, `7z x` extracts them. 7-Zip shows
// the entries below "/" without the leading slash, folders as directories,
// and leaves out the internal "::" entries, so its list is our tree below
// the root, compared element by element: path, kind, size and every byte.
// One difference is expected: 7-Zip lists only the folders that have a
// directory entry; the others appear only as directories when it extracts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "chm/chm_file.h"
#include "tests/chm_test_util.h"
#include "tests/temp_dir.h"

namespace chm {
namespace {

using container::StorageTree;

struct Item {
  bool storage = false;
  uint64_t size = 0;
  StorageTree::Id id = 0;
};

// Our tree as path -> item.
void Collect(const StorageTree& tree, StorageTree::Id id, const std::string& prefix,
             std::map<std::string, Item>* out) {
  std::vector<StorageTree::Id> children;
  std::string error;
  ASSERT_TRUE(tree.Children(id, &children, &error)) << error;
  for (StorageTree::Id c : children) {
    const container::Element& e = tree.element(c);
    const std::string path = prefix + testing_support::ToUtf8(e.name);
    const bool storage = e.type == container::kTypeStorage;
    (*out)[path] = Item{storage, e.size, c};
    if (storage) Collect(tree, c, path + "/", out);
  }
}

// 7-Zip's technical listing as path -> size, the archive's own block left out.
std::map<std::string, uint64_t> SevenZipList(const std::string& out) {
  std::map<std::string, uint64_t> items;
  std::istringstream in(out);
  std::string line, path;
  bool in_items = false;
  while (std::getline(in, line)) {
    if (line == "----------") in_items = true;
    if (!in_items) continue;
    if (line.rfind("Path = ", 0) == 0) {
      path = line.substr(7);
      items[path] = 0;
    } else if (line.rfind("Size = ", 0) == 0 && !path.empty()) {
      items[path] = std::stoull(line.substr(7));
    }
  }
  return items;
}

TEST(ChmAgainst7Zip, TreesSizesAndBytesAgree) {
#ifndef SEVEN_ZIP
  GTEST_SKIP() << "7-Zip (7z) not found when configuring";
#else
  const std::string corpus = testing_support::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "shared corpus not found (../shared/corpus)";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(corpus + "/chm"))
    if (e.path().extension() == ".chm") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    testing_support::TempDir dir;
    const auto listed = testing_support::Run({SEVEN_ZIP, "l", "-slt", "--", file}, dir.path());
    ASSERT_EQ(0, listed.exit_code) << listed.out << listed.err;
    const auto extracted =
        testing_support::Run({SEVEN_ZIP, "x", "-y", "-o" + dir.Join("out"), "--", file}, dir.path());
    ASSERT_EQ(0, extracted.exit_code) << extracted.out << extracted.err;
    const std::map<std::string, uint64_t> theirs = SevenZipList(listed.out);

    std::string bytes = testing_support::ReadFile(file);
    std::string error;
    auto tree = OpenChmFile(std::make_shared<container::MemorySource>(std::move(bytes)), &error);
    ASSERT_NE(nullptr, tree) << error;
    std::map<std::string, Item> ours;
    Collect(*tree, StorageTree::kRoot, "", &ours);

    for (const auto& [path, size] : theirs)
      EXPECT_TRUE(ours.count(path)) << "7-Zip lists " << path << ", we do not";
    for (const auto& [path, item] : ours) {
      SCOPED_TRACE(path);
      const std::string on_disk = dir.Join("out") + "/" + path;
      EXPECT_EQ(item.storage, std::filesystem::is_directory(on_disk));
      auto it = theirs.find(path);
      if (it == theirs.end()) {
        // 7-Zip lists directory entries only; a folder that has none (its
        // files' paths imply it) is a directory after extraction all the same.
        EXPECT_TRUE(item.storage) << "we list " << path << ", 7-Zip does not";
        continue;
      }
      if (item.storage) continue;
      EXPECT_EQ(it->second, item.size);
      const auto r = testing_support::ReadAll(*tree, item.id);
      EXPECT_FALSE(r.failed);
      EXPECT_TRUE(r.bytes == testing_support::ReadFile(on_disk)) << "contents differ";
    }
  }
#endif
}

}  // namespace
}  // namespace chm
