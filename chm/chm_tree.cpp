// Building the element tree from the directory entries (see chm_tree.h).
#include "chm/chm_tree.h"

#include <map>
#include <string>
#include <string_view>

#include "chm/utf8.h"

namespace chm {

TreeLayout BuildTree(const std::vector<DirectoryEntry>& entries) {
  TreeLayout t;
  container::Element root;
  root.name.push_back(u'/');
  root.type = container::kTypeStorage;
  t.elements.push_back(root);
  t.children.emplace_back();
  t.entry.push_back(TreeLayout::kNoEntry);

  // Elements by their path below the root ("a/b"), bytes as stored.
  std::map<std::string, uint32_t, std::less<>> by_path;
  auto add = [&](uint32_t parent, std::string_view name, uint32_t type, uint64_t size, size_t entry) {
    const uint32_t id = static_cast<uint32_t>(t.elements.size());
    container::Element e;
    e.name = Utf8ToUtf16(name);
    e.type = type;
    e.size = size;
    t.elements.push_back(std::move(e));
    t.children.emplace_back();
    t.entry.push_back(entry);
    t.children[parent].push_back(id);
    return id;
  };

  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    if (name.empty() || name[0] != '/') continue;
    const bool is_folder = name.back() == '/';
    // Split into components, dropping empty ones.
    std::vector<std::string_view> parts;
    std::string_view rest(name);
    while (!rest.empty()) {
      const size_t slash = rest.find('/');
      const std::string_view part = rest.substr(0, slash);
      if (!part.empty()) parts.push_back(part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
    if (parts.empty()) continue;  // the root's own entry "/"

    // The folders on the way, made where missing.
    uint32_t parent = 0;
    std::string path;
    bool blocked = false;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
      if (!path.empty()) path += '/';
      path += parts[k];
      auto it = by_path.find(path);
      if (it == by_path.end()) {
        parent = add(parent, parts[k], container::kTypeStorage, 0, TreeLayout::kNoEntry);
        by_path.emplace(path, parent);
      } else if (t.elements[it->second].type != container::kTypeStorage) {
        blocked = true;  // a file of that name is already there
        break;
      } else {
        parent = it->second;
      }
    }
    if (blocked) continue;
    if (!path.empty()) path += '/';
    path += parts.back();
    if (by_path.count(path) != 0) continue;  // named before: a folder seen again, or a duplicate
    const uint32_t id = is_folder ? add(parent, parts.back(), container::kTypeStorage, 0, TreeLayout::kNoEntry)
                                  : add(parent, parts.back(), container::kTypeStream, entries[i].length, i);
    by_path.emplace(path, id);
  }
  return t;
}

}  // namespace chm
