// The plain store memory (see store_memory.h).
#include "chm/store_memory.h"

#include <new>

namespace chm {
namespace {

// Owns the byte array it is given and hands out its start; the array is freed when this object is
// destroyed.
class PlainMemory : public StoreMemory {
 public:
  explicit PlainMemory(std::unique_ptr<uint8_t[]> bytes) : bytes_(std::move(bytes)) {}
  uint8_t* bytes() override { return bytes_.get(); }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
};

}  // namespace

std::unique_ptr<StoreMemory> MakePlainMemory(size_t size) {
  // Nothrow new gives null instead of throwing, which is the maker's rule for memory that cannot
  // be had; the bytes are left unset.
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size]);
  if (bytes == nullptr) return nullptr;
  // When the wrapper itself cannot be allocated this returns null as well, and `bytes` frees the
  // array on return.
  return std::unique_ptr<StoreMemory>(new (std::nothrow) PlainMemory(std::move(bytes)));
}

}  // namespace chm
