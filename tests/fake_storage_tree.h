// An in-memory StorageTree for tests: elements and stream bytes are set by
// the test, and so are the faults that a damaged container shows (children
// that cannot be listed, streams that cannot be opened, data that ends
// before the declared size, a storage listed inside itself).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/storage_tree.h"

namespace testing_support {

class FakeStorageTree : public container::StorageTree {
 public:
  FakeStorageTree() {
    elements_.push_back(Node{});
    elements_[0].element.name = u"Root Entry";
    elements_[0].element.type = container::kTypeStorage;
  }

  Id AddStorage(Id parent, const std::u16string& name) {
    return Add(parent, name, container::kTypeStorage, "");
  }
  Id AddStream(Id parent, const std::u16string& name, const std::string& data) {
    return Add(parent, name, container::kTypeStream, data);
  }
  // An element of any kind (the type as the directory entry gives it).
  Id Add(Id parent, const std::u16string& name, uint32_t type, const std::string& data) {
    Node node;
    node.element.name = name;
    node.element.type = type;
    node.element.size = data.size();
    node.data = data;
    elements_.push_back(node);
    Id id = static_cast<Id>(elements_.size() - 1);
    elements_[parent].children.push_back(id);
    return id;
  }
  // Lists an existing element once more under `parent` (a loop).
  void Link(Id parent, Id child) { elements_[parent].children.push_back(child); }

  container::Element& mutable_element(Id id) { return elements_[id].element; }
  // The stream delivers only `available` bytes, then fails.
  void CutStream(Id id, size_t available) { elements_[id].available = available; }
  // OpenStream fails for the element.
  void FailOpen(Id id) { elements_[id].fail_open = true; }
  // Children() reports damage after the children listed so far.
  void FailChildren(Id id) { elements_[id].fail_children = true; }
  // Read delivers at most this many bytes per call (0: no limit).
  void LimitReads(size_t bytes) { read_limit_ = bytes; }

  const container::Element& element(Id id) const override { return elements_[id].element; }

  bool Children(Id storage, std::vector<Id>* out, std::string* error) const override {
    *out = elements_[storage].children;
    if (elements_[storage].fail_children) {
      *error = "damaged";
      return false;
    }
    return true;
  }

  std::unique_ptr<container::StreamReader> OpenStream(Id stream, std::string* error) const override {
    const Node& node = elements_[stream];
    if (node.fail_open) {
      *error = "cannot open";
      return nullptr;
    }
    return std::make_unique<Reader>(node.data.substr(0, std::min(node.available, node.data.size())),
                                    node.available < node.data.size(), read_limit_);
  }

 private:
  struct Node {
    container::Element element;
    std::string data;
    size_t available = std::string::npos;
    bool fail_open = false;
    bool fail_children = false;
    std::vector<Id> children;
  };

  class Reader : public container::StreamReader {
   public:
    Reader(std::string data, bool cut, size_t limit) : data_(std::move(data)), cut_(cut), limit_(limit) {}
    size_t Read(void* buf, size_t len, bool* failed) override {
      *failed = false;
      if (limit_ != 0) len = std::min(len, limit_);
      size_t n = std::min(len, data_.size() - position_);
      std::memcpy(buf, data_.data() + position_, n);
      position_ += n;
      if (n < len && cut_) *failed = true;
      return n;
    }

   private:
    std::string data_;
    bool cut_;
    size_t limit_;
    size_t position_ = 0;
  };

  std::vector<Node> elements_;
  size_t read_limit_ = 0;
};

// Element names compared exactly (the containers' own rules are tested with
// their readers).
inline bool ExactNamesEqual(const std::u16string& a, const std::u16string& b) { return a == b; }

}  // namespace testing_support
