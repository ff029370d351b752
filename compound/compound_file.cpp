// Opening a compound file: the volume's tables, the directory, the storage
// tree, and readers for its streams.
#include "compound/compound_file.h"

#include <cstdio>
#include <cstring>

#include "compound/cfb_format.h"
#include "compound/chain_stream.h"
#include "compound/directory.h"
#include "compound/volume.h"

namespace compound {

using container::ByteSource;
using container::Element;
using container::StorageTree;
using container::StreamReader;
using container::kTypeStorage;
using container::kTypeStream;

using namespace cfb;

namespace {

// "entry 3 (\"WordDocument\")", the name's units outside printable ASCII as \uXXXX.
std::string EntryText(uint32_t id, const std::u16string& name) {
  std::string text = "entry " + std::to_string(id) + " (\"";
  for (char16_t c : name) {
    if (c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\') {
      text += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(c));
      text += esc;
    }
  }
  return text + "\")";
}

class CompoundFile : public StorageTree {
 public:
  CompoundFile(std::shared_ptr<const Volume> volume, std::vector<DirEntry> entries)
      : volume_(std::move(volume)), entries_(std::move(entries)), tree_(BuildTree(entries_)) {}

  const Element& element(Id id) const override {
    static const Element kNone;
    return id < entries_.size() ? entries_[id].element : kNone;
  }

  bool Children(Id storage, std::vector<Id>* out, std::string* error) const override {
    out->clear();
    if (storage >= entries_.size() || entries_[storage].element.type != kTypeStorage) {
      *error = "entry " + std::to_string(storage) + " is not a storage";
      return false;
    }
    *out = tree_.children[storage];
    if (tree_.errors[storage].empty()) return true;
    *error = tree_.errors[storage];
    return false;
  }

  std::unique_ptr<StreamReader> OpenStream(Id stream, std::string* error) const override {
    if (stream >= entries_.size() || entries_[stream].element.type != kTypeStream) {
      *error = "entry " + std::to_string(stream) + " is not a stream";
      return nullptr;
    }
    const DirEntry& d = entries_[stream];
    return std::make_unique<ChainStreamReader>(volume_, d.start_sector, d.stream_size,
                                               "stream " + EntryText(stream, d.element.name));
  }

 private:
  std::shared_ptr<const Volume> volume_;
  std::vector<DirEntry> entries_;
  DirectoryTree tree_;
};

}  // namespace

bool HasCompoundFileSignature(const ByteSource& source) {
  uint8_t signature[sizeof kSignature];
  return source.ReadAt(0, signature, sizeof signature) == sizeof signature &&
         std::memcmp(signature, kSignature, sizeof signature) == 0;
}

std::unique_ptr<StorageTree> OpenCompoundFile(std::shared_ptr<const ByteSource> source,
                                              std::string* error) {
  auto volume = std::make_shared<Volume>();
  // Steps 1 to 4: header, DIFAT, FAT.
  if (!LoadHeaderAndFat(std::move(source), volume.get(), error)) return nullptr;

  // Step 5: the directory, as far as its chain can be read. The platform
  // opens a file whose directory chain is cut or damaged; the whole entries
  // before the damage are the directory, and links to the entries lost with
  // the rest are out of range. Without entry 0 nothing opens.
  std::vector<uint8_t> bytes;
  std::string damage;
  ReadFatChain(*volume, volume->first_dir_sector, volume->sector_count, "directory", &bytes, &damage);
  if (bytes.size() < kDirEntrySize) {
    *error = damage.empty() ? "directory: empty (first sector " + SectorText(volume->first_dir_sector) + ")"
                            : damage;
    return nullptr;
  }
  std::vector<DirEntry> entries =
      ParseDirectory(bytes.data(), bytes.size() / kDirEntrySize, volume->sector_size);
  bytes = {};

  // Step 6: the mini FAT and the mini stream, held by the root entry.
  LoadMiniStream(volume.get(), entries[0].start_sector, entries[0].stream_size);

  // Step 7: the storage tree.
  return std::make_unique<CompoundFile>(std::move(volume), std::move(entries));
}

}  // namespace compound
