// Compares the reader with an independent one, python3-olefile, on every
// compound file of the shared corpus: cfb_dump and olefile_dump.py write the
// same text (each storage's children in enumeration order, names, types,
// sizes, class ids, state bits, raw times and each stream's SHA-256), which
// must agree byte for byte. Skips when the corpus or olefile is absent.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace {

std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CompoundCorpusTest, ReaderAgreesWithOlefile) {
  const std::string corpus = testing_support::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "shared corpus not found";
  const std::string dir = corpus + "/cfb";
  std::vector<std::string> files = ListFiles(dir);
  if (files.empty()) GTEST_SKIP() << dir << " holds no files";
  testing_support::RunResult probe = testing_support::Run({PYTHON3, "-c", "import olefile"}, "/");
  if (probe.exit_code != 0) GTEST_SKIP() << PYTHON3 << " cannot import olefile: " << probe.err;

  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name;
    testing_support::RunResult ours = testing_support::Run({CFB_DUMP, path}, "/");
    testing_support::RunResult theirs = testing_support::Run({PYTHON3, OLEFILE_DUMP, path}, "/");
    EXPECT_EQ(0, ours.exit_code) << ours.err;
    EXPECT_EQ(0, theirs.exit_code) << theirs.err;
    EXPECT_EQ("", ours.err);  // no stream or storage failed
    // The first line is the root: a storage of size 0.
    EXPECT_NE(std::string::npos, ours.out.substr(0, ours.out.find('\n')).find(" type=1 size=0 "));
    EXPECT_EQ(theirs.out, ours.out);
  }
}

}  // namespace
