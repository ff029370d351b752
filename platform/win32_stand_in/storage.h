// IStorage, IEnumSTATSTG and IStream over a container::StorageTree: the
// objects that StgOpenStorage and the compiled-help storage class hand out,
// and that tests build over trees of their own.
#pragma once

#include <memory>

#include "common/storage_tree.h"
#include "platform/win32_stand_in/com.h"

namespace win32_stand_in {

// How a container format compares element names when one is opened by name.
using NameComparer = bool (*)(const std::u16string& a, const std::u16string& b);

// A new storage object (reference count 1) for element `id` of `tree`, which
// must be a storage; OpenStorage and OpenStream find children with
// `names_equal`. E_OUTOFMEMORY when the object cannot be made.
HRESULT NewTreeStorage(std::shared_ptr<const container::StorageTree> tree,
                       container::StorageTree::Id id, NameComparer names_equal, IStorage** out);

// A copy of the element's name, allocated with CoTaskMemAlloc; null when
// that fails.
OLECHAR* CopyName(const container::Element& element);

// Fills `record` from `element`; the name is allocated with CoTaskMemAlloc
// unless `flags` holds STATFLAG_NONAME. False when that allocation fails.
bool FillStatstg(const container::Element& element, DWORD flags, STATSTG* record);

}  // namespace win32_stand_in
