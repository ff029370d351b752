// The compiled-help tree and its stream readers (see chm_file.h).
#include "chm/chm_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "chm/chm_directory.h"
#include "chm/chm_headers.h"
#include "chm/chm_tree.h"
#include "chm/section1/lzx_section.h"

namespace chm {
namespace {

using container::Element;
using container::StorageTree;
using container::StreamReader;

// What the tree and every reader share, so that readers outlive the tree.
struct Archive {
  std::shared_ptr<const container::ByteSource> source;
  ItsfHeader itsf;
  std::unique_ptr<LzxSection> lzx;  // null when section 1 cannot be read
  std::string lzx_error;            // why
};

// Reads one file's bytes front to back through its section's Fetch, and
// keeps the first failure: every later Read fails at once with it.
class EntryReader : public StreamReader {
 public:
  EntryReader(std::shared_ptr<const Archive> archive, const DirectoryEntry& e)
      : archive_(std::move(archive)), entry_(e) {}

  size_t Read(void* buf, size_t len, bool* failed) override {
    *failed = false;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(len, entry_.length - pos_));
    if (want == 0) return 0;
    if (!error_.empty()) {
      *failed = true;
      return 0;
    }
    const size_t got = Fetch(buf, want, &error_);
    pos_ += got;
    if (!error_.empty()) *failed = true;
    return got;
  }

  std::string error() const override { return error_; }

 protected:
  // Copies `want` bytes from the file's position pos_ and returns how many it
  // copied; when fewer, sets *error to why.
  virtual size_t Fetch(void* buf, size_t want, std::string* error) = 0;

  std::shared_ptr<const Archive> archive_;
  DirectoryEntry entry_;
  uint64_t pos_ = 0;

 private:
  std::string error_;
};

// A file in section 0: its bytes lie in the file itself.
class Section0Reader : public EntryReader {
 public:
  using EntryReader::EntryReader;

 private:
  size_t Fetch(void* buf, size_t want, std::string* error) override {
    // content_offset + offset + pos, each added only when it stays below the
    // file's size (itself below 2^64), so nothing wraps.
    const uint64_t size = archive_->source->Size();
    size_t got = 0;
    const uint64_t base = archive_->itsf.content_offset;
    if (entry_.offset <= size - base && pos_ <= size - base - entry_.offset) {
      got = archive_->source->ReadAt(base + entry_.offset + pos_, buf, want);
    }
    if (got < want) {
      *error = "section 0 data at offset " + std::to_string(entry_.offset + pos_ + got) +
               " runs past the end of the file";
    }
    return got;
  }
};

// A file in section 1: its bytes come from the section's store, decoded
// once for every stream of the tree.
class Section1Reader : public EntryReader {
 public:
  using EntryReader::EntryReader;

 private:
  // An offset past the section's end is refused by the section's Read.
  size_t Fetch(void* buf, size_t want, std::string* error) override {
    size_t got = 0;
    if (!archive_->lzx->Read(entry_.offset + pos_, buf, want, &got, error) && error->empty())
      *error = "section 1 cannot be decompressed";
    return got;
  }
};

class ChmTree : public StorageTree {
 public:
  ChmTree(std::shared_ptr<const Archive> archive, std::vector<DirectoryEntry> entries, TreeLayout layout)
      : archive_(std::move(archive)), entries_(std::move(entries)), layout_(std::move(layout)) {}
  // The decoders stop with the tree (readers that outlive it decode what
  // they need themselves).
  ~ChmTree() override {
    if (archive_->lzx != nullptr) archive_->lzx->StopDecoders();
  }

  const Element& element(Id id) const override {
    static const Element kNone;
    return id < layout_.elements.size() ? layout_.elements[id] : kNone;
  }

  bool Children(Id storage, std::vector<Id>* out, std::string* error) const override {
    out->clear();
    if (storage >= layout_.elements.size() || layout_.elements[storage].type != container::kTypeStorage) {
      *error = "element " + std::to_string(storage) + " is not a storage";
      return false;
    }
    *out = layout_.children[storage];
    return true;
  }

  std::unique_ptr<StreamReader> OpenStream(Id stream, std::string* error) const override {
    if (stream >= layout_.elements.size() || layout_.entry[stream] == TreeLayout::kNoEntry) {
      *error = "element " + std::to_string(stream) + " is not a stream";
      return nullptr;
    }
    const DirectoryEntry& e = entries_[layout_.entry[stream]];
    if (e.section == 0 || e.length == 0) return std::make_unique<Section0Reader>(archive_, e);
    if (e.section != 1) {
      *error = e.name + ": content section " + std::to_string(e.section) + " unknown";
      return nullptr;
    }
    if (archive_->lzx == nullptr) {
      *error = e.name + ": " + archive_->lzx_error;
      return nullptr;
    }
    return std::make_unique<Section1Reader>(archive_, e);
  }

 private:
  std::shared_ptr<const Archive> archive_;
  std::vector<DirectoryEntry> entries_;
  TreeLayout layout_;
};

// The ranges that the tree's streams in section 1 read.
std::vector<ByteRange> Section1Claims(const TreeLayout& layout, const std::vector<DirectoryEntry>& entries) {
  std::vector<ByteRange> ranges;
  for (size_t id = 0; id < layout.elements.size(); ++id) {
    if (layout.entry[id] == TreeLayout::kNoEntry) continue;
    const DirectoryEntry& e = entries[layout.entry[id]];
    if (e.section != 1 || e.length == 0) continue;
    // offset + length, saturated: the section cuts it to its length.
    ranges.push_back({e.offset, e.length > ~e.offset ? ~uint64_t{0} : e.offset + e.length});
  }
  return ranges;
}

}  // namespace

std::unique_ptr<StorageTree> OpenChmFile(std::shared_ptr<const container::ByteSource> source, std::string* error,
                                         ChmOptions options) {
  if (source == nullptr) {
    *error = "no source";
    return nullptr;
  }
  auto archive = std::make_shared<Archive>();
  archive->source = source;
  // Step 1. The headers and the directory, all checked against the file.
  ItspHeader itsp;
  std::vector<DirectoryEntry> entries;
  if (!ReadItsfHeader(*source, &archive->itsf, error) || !ReadItspHeader(*source, archive->itsf, &itsp, error) ||
      !ReadDirectory(*source, itsp, &entries, error)) {
    return nullptr;
  }
  // Step 2. The tree, and the ranges of its streams in section 1: the bytes
  // the section decodes and keeps.
  TreeLayout layout = BuildTree(entries);
  // Step 3. Section 1, when its system files are usable; its files are
  // decompressed only when read.
  archive->lzx = LzxSection::Open(source, archive->itsf, entries, Section1Claims(layout, entries), std::move(options),
                                  &archive->lzx_error);
  return std::make_unique<ChmTree>(std::move(archive), std::move(entries), std::move(layout));
}

}  // namespace chm
