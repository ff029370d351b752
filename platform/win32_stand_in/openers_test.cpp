// The two openers of the POSIX stand-in: StgOpenStorage over compound files
// and the compiled-help storage class reached through CoCreateInstance, with
// the platform's results for files they cannot open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/win32_stand_in/class_registry.h"
#include "platform/win32_stand_in/com.h"
#include "platform/win32_stand_in/kernel32.h"
#include "tests/cfb_writer.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::CfbWriter;
using testing_support::TempDir;
using testing_support::WriteFile;

// Converts through the ANSI code page into a buffer with one unit per byte plus the terminator.
// The terminator that the -1 length writes is dropped again before the string is returned.
std::u16string Wide(const std::string& narrow) {
  std::u16string wide(narrow.size() + 1, u'\0');
  EXPECT_NE(0, MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, wide.data(), static_cast<int>(wide.size())));
  wide.pop_back();
  return wide;
}

// Presets *root to a non-null value, so each caller can check that StgOpenStorage writes null on
// failure rather than leaving the pointer untouched.
HRESULT OpenCompound(const std::string& path, IStorage** root) {
  *root = reinterpret_cast<IStorage*>(1);
  return StgOpenStorage(Wide(path).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, root);
}

// A root holding one storage Dir, which holds a seven-byte stream Data. The root's state bits and
// first class-id byte are set so that Stat can be seen to carry them over.
std::string SmallCompoundFile() {
  CfbWriter writer;
  uint32_t dir = writer.AddStorage(CfbWriter::kRoot, u"Dir");
  writer.AddStream(dir, u"Data", "payload");
  writer.entry(CfbWriter::kRoot).state_bits = 0x12345678;
  writer.entry(CfbWriter::kRoot).clsid[0] = 0xAB;
  return writer.Build().bytes;
}

TEST(StgOpenStorageTest, FilesThatAreNotCompoundFilesFail) {
  TempDir dir;
  WriteFile(dir.Join("plain.txt"), "just some text, longer than a signature");
  WriteFile(dir.Join("empty"), "");
  // The first 100 bytes keep the signature but not enough of the file to build a tree, so parsing
  // fails after the signature check has passed.
  WriteFile(dir.Join("cut.doc"), SmallCompoundFile().substr(0, 100));
  WriteFile(dir.Join("cut_directory.doc"), SmallCompoundFile().substr(0, 600));
  ASSERT_EQ(0, mkdir(dir.Join("folder").c_str(), 0777));
  ASSERT_EQ(0, mkfifo(dir.Join("fifo").c_str(), 0666));
  struct Case {
    const char* name;
    HRESULT expected;
  };
  // The first three fail while the file is being opened, before any byte is examined. Plain, empty
  // and fifo have no signature, which gives STG_E_FILEALREADYEXISTS. The two cut files pass the
  // signature check and fail in parsing, which gives STG_E_DOCFILECORRUPT.
  const Case kCases[] = {
      {"missing.doc", STG_E_FILENOTFOUND},
      {"plain.txt/below", STG_E_PATHNOTFOUND},
      {"folder", STG_E_ACCESSDENIED},
      {"plain.txt", STG_E_FILEALREADYEXISTS},
      {"empty", STG_E_FILEALREADYEXISTS},
      {"fifo", STG_E_FILEALREADYEXISTS},
      {"cut.doc", STG_E_DOCFILECORRUPT},
      {"cut_directory.doc", STG_E_DOCFILECORRUPT},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    IStorage* root;
    EXPECT_EQ(c.expected, OpenCompound(dir.Join(c.name), &root));
    EXPECT_EQ(nullptr, root);
  }
  IStorage* root = reinterpret_cast<IStorage*>(1);
  // A null name fails too, and the out pointer is still cleared, because StgOpenStorage nulls it
  // before any other step.
  EXPECT_EQ(STG_E_INVALIDNAME, StgOpenStorage(nullptr, nullptr, STGM_READ, nullptr, 0, &root));
  EXPECT_EQ(nullptr, root);
}

TEST(StgOpenStorageTest, OpensACompoundFileByAnyAnsiPath) {
  TempDir dir;
  // The path's bytes go to wide and back through the same table.
  const std::string path = dir.Join("caf\xE9 \x81\x80.doc");
  WriteFile(path, SmallCompoundFile());
  IStorage* root;
  ASSERT_EQ(S_OK, OpenCompound(path, &root));
  STATSTG record;
  // STATFLAG_NONAME leaves pwcsName null, so there is nothing to free afterwards.
  ASSERT_EQ(S_OK, root->Stat(&record, STATFLAG_NONAME));
  EXPECT_EQ(0x12345678u, record.grfStateBits);
  // The byte 0xAB written at clsid[0] becomes the low byte of Data1, which is read little-endian.
  EXPECT_EQ(0xABu, record.clsid.Data1);
  // Children are found by the format's case-insensitive comparison.
  IStorage* sub = nullptr;
  ASSERT_EQ(S_OK, root->OpenStorage(u"DIR", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub));
  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, sub->OpenStream(u"data", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
  char buffer[16];
  ULONG read = 0;
  // The 16-byte buffer is larger than the 7-byte payload. Read keeps asking until the reader
  // delivers nothing, so it ends with S_OK and read set to 7.
  EXPECT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ("payload", std::string(buffer, read));
  stream->Release();
  sub->Release();
  root->Release();
}

TEST(StgOpenStorageTest, FileCutInsideStreamDataOpensAndReadsWhatExists) {
  TempDir dir;
  CfbWriter writer;
  const std::string data = testing_support::PatternBytes(10000, 3);
  writer.AddStream(CfbWriter::kRoot, u"Big", data);
  std::string bytes = writer.Build().bytes;
  // The large stream's sectors come last in the file.
  bytes.resize(bytes.size() - 2000);
  WriteFile(dir.Join("cut.doc"), bytes);
  IStorage* root;
  // Opening succeeds because only stream sectors were removed by the cut.
  ASSERT_EQ(S_OK, OpenCompound(dir.Join("cut.doc"), &root));
  IEnumSTATSTG* enumerator = nullptr;
  ASSERT_EQ(S_OK, root->EnumElements(0, nullptr, 0, &enumerator));
  STATSTG record;
  ULONG fetched = 0;
  ASSERT_EQ(S_OK, enumerator->Next(1, &record, &fetched));
  // The size comes from the element's record, so it is still the full 10000 although 2000 bytes of
  // data are gone.
  EXPECT_EQ(10000u, record.cbSize.QuadPart);
  // The enumerator hands over its name, allocated with CoTaskMemAlloc, and the caller must free
  // it.
  CoTaskMemFree(record.pwcsName);
  enumerator->Release();
  IStream* stream = nullptr;
  ASSERT_EQ(S_OK, root->OpenStream(u"Big", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
  std::string buffer(10000, '\0');
  ULONG read = 0;
  // Read delivers the bytes that exist and then reports STG_E_READFAULT. It sets read to the count
  // delivered, which lies strictly between 0 and 10000.
  EXPECT_EQ(STG_E_READFAULT, stream->Read(buffer.data(), 10000, &read));
  EXPECT_GT(read, 0u);
  EXPECT_LT(read, 10000u);
  EXPECT_EQ(data.substr(0, read), buffer.substr(0, read));
  stream->Release();
  root->Release();
}

const CLSID kChm = {0x5D02926A, 0x212E, 0x11D0, {0x9D, 0xF9, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC}};
const IID kChmInterface = {0x88CC31DE, 0x27AB, 0x11D0, {0x9D, 0xF9, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC}};

TEST(CoCreateInstanceTest, KnowsTheCompiledHelpClassUntilTheRegistryIsEmptied) {
  ITStorage* chm = nullptr;
  // Before any CoInitialize, creation fails with CO_E_NOTINITIALIZED.
  EXPECT_EQ(CO_E_NOTINITIALIZED,
            CoCreateInstance(kChm, nullptr, CLSCTX_INPROC_SERVER, kChmInterface, reinterpret_cast<void**>(&chm)));
  EXPECT_EQ(S_OK, CoInitialize(nullptr));
  // A second CoInitialize answers S_FALSE. One CoUninitialize then leaves the first initialization
  // in force, so the next creation succeeds.
  EXPECT_EQ(S_FALSE, CoInitialize(nullptr));
  CoUninitialize();
  EXPECT_EQ(S_OK, CoCreateInstance(kChm, nullptr, CLSCTX_INPROC_SERVER, kChmInterface, reinterpret_cast<void**>(&chm)));
  ASSERT_NE(nullptr, chm);
  chm->Release();

  // This has the same value as kIidIStorage in storage.cpp. The compiled-help object does not
  // answer to it as an interface, and as a class id it names no registered class.
  const IID other = {0x0000000B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kChm, nullptr, CLSCTX_INPROC_SERVER, other, reinterpret_cast<void**>(&chm)));
  // A failed interface query still writes null to the out pointer.
  EXPECT_EQ(nullptr, chm);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, kChmInterface, reinterpret_cast<void**>(&chm)));

  // With the registry emptied, even the compiled-help class is unknown until RestoreDefaultClasses
  // puts the default classes back.
  win32_stand_in::RemoveAllClasses();
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(kChm, nullptr, CLSCTX_INPROC_SERVER, kChmInterface, reinterpret_cast<void**>(&chm)));
  EXPECT_EQ(nullptr, chm);
  win32_stand_in::RestoreDefaultClasses();
  EXPECT_EQ(S_OK, CoCreateInstance(kChm, nullptr, CLSCTX_INPROC_SERVER, kChmInterface, reinterpret_cast<void**>(&chm)));
  chm->Release();
  // Balances the CoInitialize that stayed in force.
  CoUninitialize();
}

TEST(ChmStorageTest, OpensCompiledHelpFilesOnly) {
  // Creation needs COM to be initialized, as the previous test shows.
  CoInitialize(nullptr);
  ITStorage* chm = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(kChm, nullptr, CLSCTX_INPROC_SERVER, kChmInterface, reinterpret_cast<void**>(&chm)));
  TempDir dir;
  WriteFile(dir.Join("plain.txt"), "not a compiled-help file");
  WriteFile(dir.Join("compound.doc"), SmallCompoundFile());
  // A plain file, a compound file and a missing file each fail, and root, preset to non-null, is
  // cleared every time.
  for (const char* name : {"plain.txt", "compound.doc", "missing.chm"}) {
    SCOPED_TRACE(name);
    IStorage* root = reinterpret_cast<IStorage*>(1);
    EXPECT_TRUE(FAILED(chm->StgOpenStorage(Wide(dir.Join(name)).c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE,
                                           nullptr, 0, &root)));
    EXPECT_EQ(nullptr, root);
  }
  const std::string corpus = testing_support::CorpusDir();
  // The real compiled-help file comes from an optional corpus; when there is none, this part is
  // skipped.
  if (!corpus.empty()) {
    IStorage* root = nullptr;
    ASSERT_EQ(S_OK, chm->StgOpenStorage(Wide(corpus + "/chm/pychm_example.chm").c_str(), nullptr,
                                        STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root));
    STATSTG record;
    ASSERT_EQ(S_OK, root->Stat(&record, STATFLAG_NONAME));
    EXPECT_EQ(static_cast<DWORD>(STGTY_STORAGE), record.type);
    IStream* stream = nullptr;
    EXPECT_EQ(S_OK, root->OpenStream(u"#SYSTEM", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
    // EXPECT does not stop the test, so the stream may still be null at this point.
    if (stream != nullptr) stream->Release();
    root->Release();
  }
  chm->Release();
  CoUninitialize();
}

}  // namespace
