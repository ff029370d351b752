// Test helper: the whole of a directory tree as one comparable text.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace stgunpack_testing {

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
      lines.push_back(rel + "=" + testing_support::ReadFile(it->path().string()));
    }
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace stgunpack_testing
