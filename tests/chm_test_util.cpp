// Helpers shared by the compiled-help tests (see chm_test_util.h).
#include "tests/chm_test_util.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace testing_support {

std::string ToUtf8(const std::u16string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    // Standard UTF-8 encoding into one to four bytes, split at 0x80, 0x800 and 0x10000.
    if (c < 0x80) {
      o += static_cast<char>(c);
    } else if (c < 0x800) {
      o += static_cast<char>(0xC0 | c >> 6);
      o += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      o += static_cast<char>(0xE0 | c >> 12);
      o += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      o += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      o += static_cast<char>(0xF0 | c >> 18);
      o += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      o += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      o += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return o;
}

std::string Listing(const container::StorageTree& tree) {
  std::string out;
  std::function<void(container::StorageTree::Id, const std::string&)> walk = [&](container::StorageTree::Id id,
                                                                                 const std::string& prefix) {
    std::vector<container::StorageTree::Id> children;
    std::string error;
    // A listing failure adds an error line, but any children returned before the failure are still
    // walked.
    if (!tree.Children(id, &children, &error)) out += prefix + " <error: " + error + ">\n";
    for (container::StorageTree::Id c : children) {
      const container::Element& e = tree.element(c);
      const std::string path = prefix + ToUtf8(e.name);
      if (e.type == container::kTypeStorage) {
        out += path + " storage\n";
        // Recurses with the path and a slash as the prefix, so the lines read "a", "a/b" and so
        // on.
        walk(c, path + "/");
      } else {
        out += path + " stream " + std::to_string(e.size) + "\n";
      }
    }
  };
  walk(container::StorageTree::kRoot, "");
  return out;
}

ReadResult ReadAll(const container::StorageTree& tree, container::StorageTree::Id id, size_t piece) {
  ReadResult r;
  std::string error;
  auto reader = tree.OpenStream(id, &error);
  if (reader == nullptr) {
    r.failed = true;
    r.error = error;
    return r;
  }
  // No larger than the stream asks for: a buffer of 1 MB for each of
  // thousands of small streams costs minutes under ThreadSanitizer.
  const uint64_t size = tree.element(id).size;
  // Uses min(piece, size + 1) bytes, at least 1. A 10-byte stream gets an 11-byte buffer, and a
  // piece of 0 still gets one byte.
  std::string buf(static_cast<size_t>(std::max<uint64_t>(1, std::min<uint64_t>(piece, size + 1))), '\0');
  for (;;) {
    bool failed = false;
    // The loop stops at the first empty read or failure. Bytes delivered by the failing read are
    // kept.
    const size_t n = reader->Read(buf.data(), buf.size(), &failed);
    r.bytes.append(buf.data(), n);
    if (failed) {
      r.failed = true;
      r.error = reader->error();
      break;
    }
    if (n == 0) break;
  }
  return r;
}

namespace {

class MemorySpillFile : public chm::SpillFile {
 public:
  explicit MemorySpillFile(std::shared_ptr<SpillFileState> state) : state_(std::move(state)) {}
  bool WriteAt(uint64_t offset, const void* data, size_t len) override {
    // Checks the running total of accepted bytes, not the offset. A refused write adds nothing to
    // written, so a later, smaller write can still succeed.
    if (state_->written + len > state_->write_room) {
      ++state_->write_failures;
      return false;
    }
    state_->written += len;
    // Grows the buffer to the end of the write, zero-filling any gap before offset.
    if (state_->bytes.size() < offset + len) state_->bytes.resize(offset + len);
    state_->bytes.replace(offset, len, static_cast<const char*>(data), len);
    return true;
  }
  bool ReadAt(uint64_t offset, void* buf, size_t len) override {
    // Every call is counted, including those that fail.
    ++state_->reads;
    if (state_->reads_fail || offset + len > state_->bytes.size()) return false;
    state_->bytes.copy(static_cast<char*>(buf), len, offset);
    return true;
  }

 private:
  std::shared_ptr<SpillFileState> state_;
};

}  // namespace

chm::SpillFileMaker MemorySpillMaker(std::shared_ptr<SpillFileState> state) {
  // Every file made shares the one state, so all of them write into the same byte buffer and
  // counters.
  return [state]() -> std::unique_ptr<chm::SpillFile> {
    ++state->made;
    return std::make_unique<MemorySpillFile>(state);
  };
}

}  // namespace testing_support
