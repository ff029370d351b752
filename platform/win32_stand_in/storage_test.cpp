// IStorage, IEnumSTATSTG and IStream over a tree: enumeration order and the
// STATSTG fields, opening by name, reads that run into damage, and objects
// that outlive the storage they came from.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/win32_stand_in/storage.h"
#include "tests/fake_storage_tree.h"

namespace win32_stand_in {
namespace {

using Id = container::StorageTree::Id;
using testing_support::ExactNamesEqual;
using testing_support::FakeStorageTree;

// A storage over the fake tree's root that finds children with the fake's ExactNamesEqual
// comparer.
IStorage* Open(std::shared_ptr<FakeStorageTree> tree) {
  IStorage* storage = nullptr;
  EXPECT_EQ(S_OK, NewTreeStorage(tree, container::StorageTree::kRoot, &ExactNamesEqual, &storage));
  return storage;
}

// Shows a missing name as (none), so a failed expectation still prints something readable.
std::u16string NameOf(const STATSTG& record) {
  return record.pwcsName == nullptr ? u"(none)" : std::u16string(record.pwcsName);
}

// Reads in chunk-sized calls until a call fails or delivers nothing. The bytes of a failing call
// are kept, because Read reports what it delivered before the failure. The read count is preset to
// 12345 so that a Read that left it unset would show up in the output.
std::string ReadAll(IStream* stream, ULONG chunk, HRESULT* last) {
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    ULONG read = 12345;
    *last = stream->Read(buffer.data(), chunk, &read);
    out.append(buffer.data(), read);
    if (*last != S_OK || read == 0) return out;
  }
}

TEST(TreeStorageTest, EnumeratesChildrenInOrderWithTheirRecords) {
  auto tree = std::make_shared<FakeStorageTree>();
  Id sub = tree->AddStorage(container::StorageTree::kRoot, u"Sub");
  // A name that starts with a control character is carried through unchanged.
  Id stream = tree->AddStream(container::StorageTree::kRoot, u"\x05Stream", "abc");
  container::Element& e = tree->mutable_element(stream);
  // ToFileTime splits each 64-bit time: 0x0102030405060708 gives low 0x05060708 and high
  // 0x01020304, as checked below.
  e.creation_time = 0x0102030405060708ull;
  e.modified_time = 0x1112131415161718ull;
  // Data1, Data2 and Data3 are read little-endian from these raw bytes, so 01 02 03 04 gives Data1
  // 0x04030201. The last eight bytes are copied as they are.
  const uint8_t clsid[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                             0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  std::memcpy(e.clsid, clsid, 16);
  e.state_bits = 0xCAFEF00D;
  // A child of type 7, neither storage nor stream, whose type is passed through as it is.
  tree->Add(container::StorageTree::kRoot, u"Odd", 7, "");
  (void)sub;

  IStorage* root = Open(tree);
  IEnumSTATSTG* enumerator = nullptr;
  ASSERT_EQ(S_OK, root->EnumElements(0, nullptr, 0, &enumerator));
  STATSTG records[4];
  ULONG fetched = 0;
  // Four records are asked for and three children exist, so Next returns S_FALSE with fetched set
  // to 3, in the order the children were added.
  EXPECT_EQ(S_FALSE, enumerator->Next(4, records, &fetched));
  ASSERT_EQ(3u, fetched);
  EXPECT_EQ(u"Sub", NameOf(records[0]));
  EXPECT_EQ(static_cast<DWORD>(STGTY_STORAGE), records[0].type);
  EXPECT_EQ(u"\x05Stream", NameOf(records[1]));
  EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), records[1].type);
  EXPECT_EQ(3u, records[1].cbSize.QuadPart);
  EXPECT_EQ(0x05060708u, records[1].ctime.dwLowDateTime);
  EXPECT_EQ(0x01020304u, records[1].ctime.dwHighDateTime);
  EXPECT_EQ(0x15161718u, records[1].mtime.dwLowDateTime);
  EXPECT_EQ(0x11121314u, records[1].mtime.dwHighDateTime);
  // atime is always zero.
  EXPECT_EQ(0u, records[1].atime.dwLowDateTime | records[1].atime.dwHighDateTime);
  EXPECT_EQ(0x04030201u, records[1].clsid.Data1);
  EXPECT_EQ(0x0605u, records[1].clsid.Data2);
  EXPECT_EQ(0x0807u, records[1].clsid.Data3);
  EXPECT_EQ(0x09, records[1].clsid.Data4[0]);
  EXPECT_EQ(0x10, records[1].clsid.Data4[7]);
  EXPECT_EQ(0xCAFEF00Du, records[1].grfStateBits);
  // FillStatstg clears the whole record first, so reserved is zero.
  EXPECT_EQ(0u, records[1].reserved);
  EXPECT_EQ(7u, records[2].type);
  // Each name belongs to the caller, who frees it with CoTaskMemFree.
  for (ULONG i = 0; i < fetched; ++i) CoTaskMemFree(records[i].pwcsName);

  // At the end, and again after Reset.
  EXPECT_EQ(S_FALSE, enumerator->Next(1, records, &fetched));
  EXPECT_EQ(0u, fetched);
  EXPECT_EQ(S_OK, enumerator->Reset());
  // After Reset, the first name has already been handed out, so it is made again with CopyName.
  EXPECT_EQ(S_OK, enumerator->Next(1, records, &fetched));
  EXPECT_EQ(1u, fetched);
  EXPECT_EQ(u"Sub", NameOf(records[0]));
  CoTaskMemFree(records[0].pwcsName);
  enumerator->Release();

  STATSTG own;
  // STATFLAG_NONAME leaves the name null. STATFLAG_DEFAULT allocates it, and the caller frees it.
  ASSERT_EQ(S_OK, root->Stat(&own, STATFLAG_NONAME));
  EXPECT_EQ(nullptr, own.pwcsName);
  EXPECT_EQ(static_cast<DWORD>(STGTY_STORAGE), own.type);
  ASSERT_EQ(S_OK, root->Stat(&own, STATFLAG_DEFAULT));
  EXPECT_EQ(u"Root Entry", NameOf(own));
  CoTaskMemFree(own.pwcsName);
  // Any flag other than those two is refused.
  EXPECT_EQ(STG_E_INVALIDFLAG, root->Stat(&own, 7));
  root->Release();
}

TEST(TreeStorageTest, DamagedChildListDeliversWhatWasFound) {
  auto tree = std::make_shared<FakeStorageTree>();
  tree->AddStream(container::StorageTree::kRoot, u"a", "");
  // The child list reports an error. LoadChildren ignores the error and keeps the children
  // delivered, so the enumeration still holds a.
  tree->FailChildren(container::StorageTree::kRoot);
  IStorage* root = Open(tree);
  IEnumSTATSTG* enumerator = nullptr;
  ASSERT_EQ(S_OK, root->EnumElements(0, nullptr, 0, &enumerator));
  STATSTG record;
  ULONG fetched = 0;
  EXPECT_EQ(S_OK, enumerator->Next(1, &record, &fetched));
  EXPECT_EQ(u"a", NameOf(record));
  CoTaskMemFree(record.pwcsName);
  // There is only one child, so the second Next is already at the end.
  EXPECT_EQ(S_FALSE, enumerator->Next(1, &record, &fetched));
  enumerator->Release();
  root->Release();
}

TEST(TreeStorageTest, OpensChildrenByNameAndKind) {
  auto tree = std::make_shared<FakeStorageTree>();
  Id sub = tree->AddStorage(container::StorageTree::kRoot, u"Sub");
  tree->AddStream(sub, u"Inner", "inner bytes");
  tree->AddStream(container::StorageTree::kRoot, u"Data", "0123456789");
  Id broken = tree->AddStream(container::StorageTree::kRoot, u"Broken", "xx");
  tree->FailOpen(broken);
  IStorage* root = Open(tree);

  struct Case {
    const char16_t* name;
    bool storage;
    HRESULT expected;
  };
  // Find matches the kind as well as the name, so a stream asked for as a storage, or the reverse,
  // is not found.
  const Case kCases[] = {
      {u"Sub", true, S_OK},
      {u"Data", false, S_OK},
      {u"Data", true, STG_E_FILENOTFOUND},
      {u"Sub", false, STG_E_FILENOTFOUND},
      {u"Missing", false, STG_E_FILENOTFOUND},
      {u"Missing", true, STG_E_FILENOTFOUND},
  };
  for (const Case& c : kCases) {
    // to_string of the first char16_t gives its numeric code, for example 83 for S.
    SCOPED_TRACE(std::string(c.storage ? "storage " : "stream ") + std::to_string(c.name[0]));
    if (c.storage) {
      // Preset to non-null to check that every failure clears the out pointer.
      IStorage* child = reinterpret_cast<IStorage*>(1);
      EXPECT_EQ(c.expected, root->OpenStorage(c.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &child));
      EXPECT_EQ(c.expected == S_OK, child != nullptr);
      if (child != nullptr) child->Release();
    } else {
      IStream* child = reinterpret_cast<IStream*>(1);
      EXPECT_EQ(c.expected, root->OpenStream(c.name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &child));
      EXPECT_EQ(c.expected == S_OK, child != nullptr);
      if (child != nullptr) child->Release();
    }
  }
  IStream* stream = reinterpret_cast<IStream*>(1);
  // Broken is found by name, but with FailOpen set on it the open still fails and the out pointer
  // stays null.
  EXPECT_TRUE(FAILED(root->OpenStream(u"Broken", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)));
  EXPECT_EQ(nullptr, stream);

  // A storage and a stream from it outlive the root.
  IStorage* child = nullptr;
  ASSERT_EQ(S_OK, root->OpenStorage(u"Sub", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &child));
  // Each storage and stream holds the tree by shared pointer, so the tree stays alive after the
  // root and the test's own pointer are released.
  root->Release();
  tree.reset();
  ASSERT_EQ(S_OK, child->OpenStream(u"Inner", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
  child->Release();
  HRESULT last;
  // Chunks of 4 give 4, 4 and 3 bytes, then a read of 0 ends the loop with S_OK.
  EXPECT_EQ("inner bytes", ReadAll(stream, 4, &last));
  EXPECT_EQ(S_OK, last);
  stream->Release();
}

TEST(TreeStreamTest, ReadsDeliverWhatExistsThenFail) {
  struct Case {
    const char* label;
    size_t available;   // bytes before the data ends (npos: all)
    size_t read_limit;  // bytes the reader delivers per call (0: all)
    ULONG chunk;
    std::string expected;
    HRESULT last;
  };
  // Cut in the middle with chunk 4: the first call gets 0123 with S_OK, the second gets 45 and
  // then the failure, so ReadAll keeps both and stops on STG_E_READFAULT. With a read limit of 2
  // and chunk 7, Read loops inside one call and still fills all 7 bytes.
  const Case kCases[] = {
      {"whole", std::string::npos, 0, 100, "0123456789", S_OK},
      {"in chunks", std::string::npos, 0, 3, "0123456789", S_OK},
      {"reader gives little at a time", std::string::npos, 2, 7, "0123456789", S_OK},
      {"cut in the middle", 6, 0, 4, "012345", STG_E_READFAULT},
      {"cut, one read", 6, 0, 100, "012345", STG_E_READFAULT},
      {"nothing there", 0, 0, 100, "", STG_E_READFAULT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    auto tree = std::make_shared<FakeStorageTree>();
    Id id = tree->AddStream(container::StorageTree::kRoot, u"s", "0123456789");
    tree->CutStream(id, c.available);
    tree->LimitReads(c.read_limit);
    IStorage* root = Open(tree);
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, root->OpenStream(u"s", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
    HRESULT last;
    EXPECT_EQ(c.expected, ReadAll(stream, c.chunk, &last));
    EXPECT_EQ(c.last, last);
    stream->Release();
    root->Release();
  }
}

}  // namespace
}  // namespace win32_stand_in
