// IStorage, IEnumSTATSTG and IStream over a container::StorageTree.
//
// Every object holds the tree by shared pointer, so the tree lives as long
// as the last storage, enumerator or stream made from it. Objects are made
// with new(std::nothrow), and every method that calls into the tree runs
// through OutOfMemoryAs: a failed allocation is a result, not an exception.
#include "platform/win32_stand_in/storage.h"

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/little_endian.h"
#include "platform/win32_stand_in/out_of_memory.h"
#include "platform/win32_stand_in/ref_counted.h"

namespace win32_stand_in {
namespace {

using container::Element;
using container::StorageTree;

constexpr GUID kIidIStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidIStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr GUID kIidIEnumSTATSTG = {0x0000000D, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// ISequentialStream, whose Read IStream inherits.
constexpr GUID kIidISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};

FILETIME ToFileTime(uint64_t ticks) {
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

class TreeStream : public RefCounted<IStream> {
 public:
  TreeStream(std::shared_ptr<const StorageTree> tree, std::unique_ptr<container::StreamReader> reader)
      : tree_(std::move(tree)), reader_(std::move(reader)) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, kIidIStream, kIidISequentialStream, ppv);
  }

  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead != nullptr) *pcbRead = 0;
    if (pv == nullptr && cb > 0) return STG_E_INVALIDPOINTER;
    ULONG done = 0;
    const HRESULT result = OutOfMemoryAs(STG_E_READFAULT, [&] {
      bool failed = false;
      // The reader may deliver less than asked before the end; go on until
      // it delivers nothing or fails.
      while (done < cb && !failed) {
        size_t got = reader_->Read(static_cast<char*>(pv) + done, cb - done, &failed);
        if (got == 0) break;
        done += static_cast<ULONG>(got);
      }
      return failed ? STG_E_READFAULT : S_OK;
    });
    if (pcbRead != nullptr) *pcbRead = done;
    return result;
  }

 private:
  std::shared_ptr<const StorageTree> tree_;  // keeps the reader's data alive
  std::unique_ptr<container::StreamReader> reader_;
};

// Hands out the children's records. Their names are made when the
// enumerator is (Prepare), so that a shortage of memory fails the
// enumeration as a whole rather than one Next, which the walk would take
// for its end; a Reset keeps the names not handed out yet.
class TreeEnumerator : public RefCounted<IEnumSTATSTG> {
 public:
  TreeEnumerator(std::shared_ptr<const StorageTree> tree, std::shared_ptr<const std::vector<StorageTree::Id>> children)
      : tree_(std::move(tree)), children_(std::move(children)) {}
  ~TreeEnumerator() override {
    for (OLECHAR* name : names_) CoTaskMemFree(name);
  }

  // False when the names cannot all be made. May throw std::bad_alloc.
  bool Prepare() {
    names_.assign(children_->size(), nullptr);
    for (size_t i = 0; i < names_.size(); ++i) {
      names_[i] = CopyName(tree_->element((*children_)[i]));
      if (names_[i] == nullptr) return false;
    }
    return true;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, kIidIEnumSTATSTG, kIidIEnumSTATSTG, ppv);
  }

  HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) override {
    if (pceltFetched != nullptr) *pceltFetched = 0;
    if (rgelt == nullptr) return STG_E_INVALIDPOINTER;
    ULONG fetched = 0;
    while (fetched < celt && next_ < children_->size()) {
      const Element& element = tree_->element((*children_)[next_]);
      STATSTG& record = rgelt[fetched];
      // A name handed out before a Reset is made again.
      OLECHAR* name = names_[next_] != nullptr ? names_[next_] : CopyName(element);
      if (name == nullptr) {
        for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(rgelt[i].pwcsName);
        return STG_E_INSUFFICIENTMEMORY;
      }
      names_[next_] = nullptr;
      FillStatstg(element, STATFLAG_NONAME, &record);
      record.pwcsName = name;
      ++next_;
      ++fetched;
    }
    if (pceltFetched != nullptr) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }

  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::shared_ptr<const StorageTree> tree_;
  std::shared_ptr<const std::vector<StorageTree::Id>> children_;
  std::vector<OLECHAR*> names_;  // per child: its name, until handed out
  size_t next_ = 0;
};

class TreeStorage : public RefCounted<IStorage> {
 public:
  TreeStorage(std::shared_ptr<const StorageTree> tree, StorageTree::Id id, NameComparer names_equal)
      : tree_(std::move(tree)), id_(id), names_equal_(names_equal) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    return Answer(riid, kIidIStorage, kIidIStorage, ppv);
  }

  HRESULT OpenStream(const OLECHAR* pwcsName, void*, DWORD, DWORD, IStream** ppstm) override {
    if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
    *ppstm = nullptr;
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    return OutOfMemoryAs(STG_E_INSUFFICIENTMEMORY, [&] { return OpenStreamNamed(pwcsName, ppstm); });
  }

  HRESULT OpenStorage(const OLECHAR* pwcsName, IStorage*, DWORD, SNB, DWORD, IStorage** ppstg) override {
    if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
    *ppstg = nullptr;
    if (pwcsName == nullptr) return STG_E_INVALIDNAME;
    return OutOfMemoryAs(STG_E_INSUFFICIENTMEMORY, [&] {
      StorageTree::Id child;
      if (!Find(pwcsName, container::kTypeStorage, &child)) return STG_E_FILENOTFOUND;
      return NewTreeStorage(tree_, child, names_equal_, ppstg);
    });
  }

  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** ppenum) override {
    if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
    *ppenum = nullptr;
    TreeEnumerator* enumerator = nullptr;
    const HRESULT result = OutOfMemoryAs(E_OUTOFMEMORY, [&] {
      if (!LoadChildren()) return E_OUTOFMEMORY;
      enumerator = new (std::nothrow) TreeEnumerator(tree_, children_);
      if (enumerator == nullptr) return E_OUTOFMEMORY;
      return enumerator->Prepare() ? S_OK : E_OUTOFMEMORY;
    });
    if (result != S_OK) {
      if (enumerator != nullptr) enumerator->Release();
      return result;
    }
    *ppenum = enumerator;
    return S_OK;
  }

  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
    if (grfStatFlag != STATFLAG_DEFAULT && grfStatFlag != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
    if (!FillStatstg(tree_->element(id_), grfStatFlag, pstatstg)) return STG_E_INSUFFICIENTMEMORY;
    return S_OK;
  }

 private:
  HRESULT OpenStreamNamed(const OLECHAR* pwcsName, IStream** ppstm) {
    StorageTree::Id child;
    if (!Find(pwcsName, container::kTypeStream, &child)) return STG_E_FILENOTFOUND;
    std::string error;
    std::unique_ptr<container::StreamReader> reader = tree_->OpenStream(child, &error);
    if (reader == nullptr) return STG_E_DOCFILECORRUPT;
    TreeStream* stream = new (std::nothrow) TreeStream(tree_, std::move(reader));
    if (stream == nullptr) return E_OUTOFMEMORY;
    *ppstm = stream;
    return S_OK;
  }

  // The children, read once per storage object. A damaged storage delivers
  // the children that could still be found.
  bool LoadChildren() {
    if (children_ != nullptr) return true;
    auto children = std::shared_ptr<std::vector<StorageTree::Id>>(new (std::nothrow) std::vector<StorageTree::Id>);
    if (children == nullptr) return false;
    std::string error;
    tree_->Children(id_, children.get(), &error);
    children_ = std::move(children);
    return true;
  }

  // Children are usually opened in enumeration order, so the search starts
  // after the last child found and wraps around.
  bool Find(const OLECHAR* name, uint32_t type, StorageTree::Id* out) {
    if (!LoadChildren()) return false;
    const std::u16string wanted(name);
    const size_t count = children_->size();
    for (size_t step = 0; step < count; ++step) {
      size_t index = (last_found_ + step) % count;
      const Element& element = tree_->element((*children_)[index]);
      if (element.type == type && names_equal_(element.name, wanted)) {
        last_found_ = index + 1;
        *out = (*children_)[index];
        return true;
      }
    }
    return false;
  }

  std::shared_ptr<const StorageTree> tree_;
  StorageTree::Id id_;
  NameComparer names_equal_;
  std::shared_ptr<const std::vector<StorageTree::Id>> children_;
  size_t last_found_ = 0;
};

}  // namespace

OLECHAR* CopyName(const Element& element) {
  const size_t bytes = (element.name.size() + 1) * sizeof(OLECHAR);
  auto* name = static_cast<OLECHAR*>(CoTaskMemAlloc(bytes));
  if (name == nullptr) return nullptr;
  std::memcpy(name, element.name.data(), element.name.size() * sizeof(OLECHAR));
  name[element.name.size()] = 0;
  return name;
}

bool FillStatstg(const Element& element, DWORD flags, STATSTG* record) {
  std::memset(record, 0, sizeof *record);
  if (flags != STATFLAG_NONAME) {
    record->pwcsName = CopyName(element);
    if (record->pwcsName == nullptr) return false;
  }
  record->type = element.type;
  record->cbSize.QuadPart = element.size;
  record->mtime = ToFileTime(element.modified_time);
  record->ctime = ToFileTime(element.creation_time);
  record->atime = ToFileTime(0);
  const uint8_t* c = element.clsid;
  record->clsid.Data1 = container::Le32(c);
  record->clsid.Data2 = container::Le16(c + 4);
  record->clsid.Data3 = container::Le16(c + 6);
  std::memcpy(record->clsid.Data4, c + 8, 8);
  record->grfStateBits = element.state_bits;
  return true;
}

HRESULT NewTreeStorage(std::shared_ptr<const StorageTree> tree, StorageTree::Id id,
                       NameComparer names_equal, IStorage** out) {
  *out = nullptr;
  TreeStorage* storage = new (std::nothrow) TreeStorage(std::move(tree), id, names_equal);
  if (storage == nullptr) return E_OUTOFMEMORY;
  *out = storage;
  return S_OK;
}

}  // namespace win32_stand_in
