// Helpers of stgunpack's tests: the built program run in a directory, the
// class line that the listing shows for an element with no class id, and the
// whole of a directory tree as one comparable text.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace testing_support {

// The class line of an element whose class id, state bits and reserved
// field are all zero, as the listing writes it.
inline const std::string kZero =
    "CLSID={00000000-0000-0000-0000-000000000000} State=0x00000000 reserved=0x00000000\n";

// Runs `program` (the built stgunpack; its test targets name it in
// STGUNPACK_PATH) with `args` in directory `cwd` (Run).
inline RunResult RunStgunpack(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv, cwd);
}

// Every entry below `root`, sorted, one a line: "name/" for a directory,
// "name@" for a symbolic link (not followed), "name=bytes" for a file, or
// just "name" for the compound-file inputs (names ending in ".doc").
inline std::string Snapshot(const std::string& root) {
  std::vector<std::string> lines;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      lines.push_back(rel + "@");
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      lines.push_back(rel + "/");
    } else if (rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".doc") == 0) {
      lines.push_back(rel);
    } else {
      lines.push_back(rel + "=" + ReadFile(it->path().string()));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace testing_support
