// The model that both container readers expose: a tree of storages and
// streams, each element described as the platform's STATSTG describes it.
// The compound-file reader (compound_file.h) and the compiled-help reader
// (chm/chm_file.h) implement it; the platform layer wraps it in IStorage,
// IEnumSTATSTG and IStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace container {

// Element kinds, numbered as the platform's STGTY_* values. The compound
// file's root entry (object type 5) is reported as a storage.
enum ElementType : uint32_t {
  kTypeStorage = 1,
  kTypeStream = 2,
  kTypeLockBytes = 3,
  kTypeProperty = 4,
};

struct Element {
  std::u16string name;         // as stored, without the terminator
  uint32_t type = 0;           // an ElementType, or another value from a damaged entry
  uint8_t clsid[16] = {};      // as stored: Data1, Data2, Data3 little-endian, then Data4
  uint32_t state_bits = 0;
  uint64_t creation_time = 0;  // FILETIME: 100 ns units since 1601-01-01 UTC; 0 = none
  uint64_t modified_time = 0;
  uint64_t size = 0;           // stream size in bytes (0 for storages)
};

// Reads one stream from its start to its declared size.
class StreamReader {
 public:
  virtual ~StreamReader() = default;
  // Copies up to `len` bytes from the current position and advances past
  // them. Returns the count delivered. Sets *failed (and returns what could
  // be read) when the stream's data ends or is damaged before its declared
  // size; at the declared size it returns 0 without failing.
  virtual size_t Read(void* buf, size_t len, bool* failed) = 0;
  // Why the last Read failed, naming what and where; empty when it has not.
  virtual std::string error() const { return {}; }
};

// A whole container. Element ids are small integers; kRoot is the root storage.
class StorageTree {
 public:
  using Id = uint32_t;
  static constexpr Id kRoot = 0;

  virtual ~StorageTree() = default;
  virtual const Element& element(Id id) const = 0;
  // The children of a storage, in the platform's enumeration order. Returns
  // false with a message naming what and where when the storage's entries are
  // damaged, leaving in *out the children that could still be found (the
  // enumeration delivers those). An element that would appear twice in the
  // tree (a loop, or a storage inside itself or an ancestor) is never
  // delivered.
  virtual bool Children(Id storage, std::vector<Id>* out, std::string* error) const = 0;
  // A reader positioned at the stream's start, or null with a message.
  virtual std::unique_ptr<StreamReader> OpenStream(Id stream, std::string* error) const = 0;
};

}  // namespace container
