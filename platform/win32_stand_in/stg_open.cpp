// StgOpenStorage over the project's compound-file reader.
#include <memory>
#include <string>

#include "compound/compound_file.h"
#include "compound/names.h"
#include "platform/win32_stand_in/com.h"
#include "platform/win32_stand_in/file_source.h"
#include "platform/win32_stand_in/out_of_memory.h"
#include "platform/win32_stand_in/storage.h"

// Opens the file, checks the compound-file signature, parses the whole tree and wraps its root in
// a storage object that compares names with compound::NamesEqual. The parent, mode, exclusion and
// reserved arguments are ignored. An allocation failure at any step becomes
// STG_E_INSUFFICIENTMEMORY.
HRESULT StgOpenStorage(const WCHAR* pwcsName, IStorage*, DWORD, SNB, DWORD, IStorage** ppstgOpen) {
  // The out pointer is checked and then cleared, so every failure below leaves it null.
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  return win32_stand_in::OutOfMemoryAs(STG_E_INSUFFICIENTMEMORY, [&] {
    std::shared_ptr<const container::ByteSource> source;
    HRESULT result = win32_stand_in::OpenFileSource(pwcsName, &source);
    if (result != S_OK) return result;
    // A file without the signature is not a storage object: the platform
    // says so with STG_E_FILEALREADYEXISTS.
    if (!compound::HasCompoundFileSignature(*source)) return STG_E_FILEALREADYEXISTS;
    std::string error;
    std::shared_ptr<const container::StorageTree> tree = compound::OpenCompoundFile(source, &error);
    // The parse error text is not passed on; any failure to build the tree becomes
    // STG_E_DOCFILECORRUPT.
    if (tree == nullptr) return STG_E_DOCFILECORRUPT;
    return win32_stand_in::NewTreeStorage(std::move(tree), container::StorageTree::kRoot, &compound::NamesEqual,
                                          ppstgOpen);
  });
}
