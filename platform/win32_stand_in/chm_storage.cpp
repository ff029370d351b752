// The compiled-help storage class of the POSIX build: an ITStorage whose
// StgOpenStorage opens a CHM file read-only with the chm/ reader and hands
// back its directory below "/" as a storage. Section 1 is decoded with the
// services of platform/linux/chm_services.h: as many decoders as the
// processors the program may run on, decoder threads with small stacks,
// memory mapped with its pages made at once, and an unlinked temporary file
// for the decoded bytes that outgrow that memory. The other methods are not
// provided (E_NOTIMPL).
#include <memory>
#include <new>
#include <string>

#include "chm/chm_file.h"
#include "compound/names.h"
#include "platform/chm_class_ids.h"
#include "platform/linux/chm_services.h"
#include "platform/win32_stand_in/class_registry.h"
#include "platform/win32_stand_in/file_source.h"
#include "platform/win32_stand_in/out_of_memory.h"
#include "platform/win32_stand_in/ref_counted.h"
#include "platform/win32_stand_in/storage.h"

namespace win32_stand_in {

namespace {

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
          chm::OpenChmFile(source, &error, linux_platform::PlatformChmOptions(linux_platform::UsableProcessors()));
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

}  // namespace win32_stand_in
