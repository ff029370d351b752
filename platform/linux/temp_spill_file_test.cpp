// The spill file on POSIX: it lies in P_tmpdir with no name, what is
// written is read back, and where no file can be made there is none.
#include "platform/linux/temp_spill_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "tests/temp_dir.h"

namespace linux_platform {
namespace {

// What the open descriptors point at, but for the listing's own.
std::set<std::string> OpenFiles() {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    char target[4096];
    const ssize_t n = readlink(e.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<size_t>(n));
    if (link.rfind("/proc/", 0) != 0) files.insert(e.path().filename().string() + " " + link);
  }
  return files;
}

TEST(TempSpillFile, UnlinkedInTheTemporaryDirectory) {
  const std::set<std::string> before = OpenFiles();
  std::unique_ptr<chm::SpillFile> file = MakeTempSpillFile();
  ASSERT_NE(nullptr, file);
  std::vector<std::string> added;
  for (const std::string& f : OpenFiles())
    if (before.count(f) == 0) added.push_back(f);
  ASSERT_EQ(1u, added.size());
  const std::string link = added[0].substr(added[0].find(' ') + 1);
  EXPECT_EQ(0u, link.rfind(std::string(P_tmpdir) + "/", 0)) << link;
  EXPECT_NE(std::string::npos, link.find("(deleted)")) << link;

  // Pieces written out of order, with a hole between, read back.
  const std::string a(5000, 'a'), b = "bbbbbbbbbb";
  ASSERT_TRUE(file->WriteAt(1 << 20, b.data(), b.size()));
  ASSERT_TRUE(file->WriteAt(100, a.data(), a.size()));
  std::string got(a.size(), '\0');
  ASSERT_TRUE(file->ReadAt(100, got.data(), got.size()));
  EXPECT_EQ(a, got);
  got.assign(b.size(), '\0');
  ASSERT_TRUE(file->ReadAt(1 << 20, got.data(), got.size()));
  EXPECT_EQ(b, got);
  got.assign(20, '\0');
  EXPECT_FALSE(file->ReadAt((1 << 20) + 5, got.data(), got.size()));  // past the end
}

TEST(TempSpillFile, NoneWhereNoFileCanBeMade) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Join("plain"), "x");
  EXPECT_EQ(nullptr, MakeSpillFileIn(dir.Join("missing")));
  EXPECT_EQ(nullptr, MakeSpillFileIn(dir.Join("plain")));
  // And a directory that takes one leaves nothing in it.
  EXPECT_NE(nullptr, MakeSpillFileIn(dir.path()));
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "plain";
  EXPECT_EQ(0u, entries);
}

}  // namespace
}  // namespace linux_platform
