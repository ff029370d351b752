// The compiled-help storage class of the POSIX build: an ITStorage whose
// StgOpenStorage opens a CHM file read-only with the chm/ reader and hands
// back its directory below "/" as a storage; section 1 is decoded by as many
// decoders as the processors the program may run on, with the services of
// chm_services.h: decoder threads with small stacks, memory mapped with its
// pages made at once, and an unlinked temporary file for the decoded bytes
// that outgrow that memory (temp_spill_file.h). The other methods are not provided (E_NOTIMPL).
#include <sched.h>

#include <memory>
#include <new>
#include <string>

#include "chm/chm_file.h"
#include "compound/names.h"
#include "platform/chm_class_ids.h"
#include "platform/posix/chm_services.h"
#include "platform/posix/class_registry.h"
#include "platform/posix/file_source.h"
#include "platform/posix/out_of_memory.h"
#include "platform/posix/ref_counted.h"
#include "platform/posix/storage.h"

namespace posix_platform {

namespace {

// The processors this process may run on (so that `taskset -c 0` gives one
// decoder); one when that cannot be told.
unsigned ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

class ChmStorage : public RefCounted<ITStorage> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, kChmStorageInterface, kChmStorageInterface, ppv);
  }

  HRESULT StgCreateDocfile(const WCHAR*, DWORD, DWORD, IStorage** ppstgOpen) override {
    if (ppstgOpen != nullptr) *ppstgOpen = nullptr;
    return E_NOTIMPL;
  }
  HRESULT StgCreateDocfileOnILockBytes(ILockBytes*, DWORD, DWORD, IStorage** ppstgOpen) override {
    if (ppstgOpen != nullptr) *ppstgOpen = nullptr;
    return E_NOTIMPL;
  }
  HRESULT StgIsStorageFile(const WCHAR*) override { return E_NOTIMPL; }
  HRESULT StgIsStorageILockBytes(ILockBytes*) override { return E_NOTIMPL; }

  HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage*, DWORD, SNB, DWORD, IStorage** ppstgOpen) override {
    if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
    *ppstgOpen = nullptr;
    return OutOfMemoryAs(STG_E_INSUFFICIENTMEMORY, [&] {
      std::shared_ptr<const container::ByteSource> source;
      HRESULT result = OpenFileSource(pwcsName, &source);
      if (result != S_OK) return result;
      std::string error;
      std::shared_ptr<const container::StorageTree> tree =
          chm::OpenChmFile(source, &error, PosixChmOptions(ProcessorsAvailable()));
      if (tree == nullptr) return STG_E_FILEALREADYEXISTS;
      return NewTreeStorage(std::move(tree), container::StorageTree::kRoot, &compound::NamesEqual, ppstgOpen);
    });
  }
};

}  // namespace

HRESULT CreateChmStorage(REFIID riid, void** ppv) {
  *ppv = nullptr;
  ChmStorage* object = new (std::nothrow) ChmStorage;
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT result = object->QueryInterface(riid, ppv);
  object->Release();
  return result;
}

}  // namespace posix_platform
