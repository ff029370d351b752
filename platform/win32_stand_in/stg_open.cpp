// StgOpenStorage over the project's compound-file reader.
#include <memory>
#include <string>

#include "compound/compound_file.h"
#include "compound/names.h"
#include "platform/posix/com.h"
#include "platform/posix/file_source.h"
#include "platform/posix/out_of_memory.h"
#include "platform/posix/storage.h"

HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage*, DWORD, SNB, DWORD, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return posix_platform::OutOfMemoryAs(STG_E_INSUFFICIENTMEMORY, [&] {
    std::shared_ptr<const container::ByteSource> source;
    HRESULT result = posix_platform::OpenFileSource(pwcsName, &source);
    if (result != S_OK) return result;
    // A file without the signature is not a storage object: the platform
    // says so with STG_E_FILEALREADYEXISTS.
    if (!compound::HasCompoundFileSignature(*source)) return STG_E_FILEALREADYEXISTS;
    std::string error;
    std::shared_ptr<const container::StorageTree> tree = compound::OpenCompoundFile(source, &error);
    if (tree == nullptr) return STG_E_DOCFILECORRUPT;
    return posix_platform::NewTreeStorage(std::move(tree), container::StorageTree::kRoot, &compound::NamesEqual,
                                          ppstgOpen);
  });
}
