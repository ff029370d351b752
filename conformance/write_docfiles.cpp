// write_docfiles: writes compound files through the platform's own
// structured storage (StgCreateDocfile for version 3, StgCreateStorageEx with
// 4096-byte sectors for version 4), as fixtures for the conformance test that
// runs stgunpack natively and under Wine over the same files.
//
// Usage: write_docfiles OUTPUT_DIRECTORY
// Writes platform_v3.cfb, platform_v4.cfb and platform_large.cfb there, and
// prints one line per element that the platform refused to create
// ("refused <file> <name as \\uXXXX escapes> 0x<result>"), so that the
// runner can show what the platform does not write and the tests' own
// compound-file writer has to supply.
//
// Windows only (mingw-w64); runs under Wine.
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Node {
  std::wstring name;
  bool storage;
  size_t size;            // a stream's size in bytes
  unsigned seed;          // a stream's pattern, see Pattern
  CLSID clsid;            // a storage's class id (zero: none set)
  DWORD stateBits;        // a storage's state bits (zero: none set)
  std::vector<Node> children;
};

Node Stream(std::wstring name, size_t size, unsigned seed) { return {std::move(name), false, size, seed, {}, 0, {}}; }

Node Storage(std::wstring name, std::vector<Node> children, CLSID clsid = {}, DWORD stateBits = 0) {
  return {std::move(name), true, 0, 0, clsid, stateBits, std::move(children)};
}

// Bytes 0, 1, 2, ... (mod 251) offset by `seed`, the same rule as the tests'
// own compound-file writer, so that a misplaced block shows.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + seed) % 251);
  return bytes;
}

bool IsZero(const CLSID& clsid) {
  static const CLSID zero = {};
  return IsEqualGUID(clsid, zero) != 0;
}

void PrintRefused(const char* file, const std::wstring& name, HRESULT result) {
  std::printf("refused %s ", file);
  for (wchar_t unit : name) std::printf("\\u%04X", static_cast<unsigned>(unit));
  std::printf(" 0x%08lX\n", static_cast<unsigned long>(result));
}

// Creates `nodes` inside `parent`; returns false when a write failed (a
// refused name is reported and passed over).
bool WriteChildren(const char* file, IStorage* parent, const std::vector<Node>& nodes) {
  const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  for (const Node& node : nodes) {
    if (node.storage) {
      IStorage* storage = NULL;
      HRESULT result = parent->CreateStorage(node.name.c_str(), mode, 0, 0, &storage);
      if (FAILED(result) || storage == NULL) {
        PrintRefused(file, node.name, result);
        continue;
      }
      bool ok = true;
      if (!IsZero(node.clsid) && FAILED(storage->SetClass(node.clsid))) ok = false;
      if (node.stateBits != 0 && FAILED(storage->SetStateBits(node.stateBits, 0xFFFFFFFF))) ok = false;
      ok = ok && WriteChildren(file, storage, node.children) && SUCCEEDED(storage->Commit(STGC_DEFAULT));
      storage->Release();
      if (!ok) return false;
    } else {
      IStream* stream = NULL;
      HRESULT result = parent->CreateStream(node.name.c_str(), mode, 0, 0, &stream);
      if (FAILED(result) || stream == NULL) {
        PrintRefused(file, node.name, result);
        continue;
      }
      const std::string bytes = Pattern(node.size, node.seed);
      // Written in pieces of 64 KB, so that a large stream grows as an
      // application's would.
      bool ok = true;
      for (size_t done = 0; ok && done < bytes.size();) {
        const ULONG piece = static_cast<ULONG>(bytes.size() - done < 65536 ? bytes.size() - done : 65536);
        ULONG written = 0;
        ok = SUCCEEDED(stream->Write(bytes.data() + done, piece, &written)) && written == piece;
        done += piece;
      }
      stream->Release();
      if (!ok) {
        std::fprintf(stderr, "write_docfiles: %s: writing a stream failed\n", file);
        return false;
      }
    }
  }
  return true;
}

// Writes one file; version 4 uses 4096-byte sectors.
bool WriteDocfile(const std::wstring& directory, const char* file, int version, const CLSID& rootClass,
               DWORD rootStateBits, const std::vector<Node>& nodes) {
  std::wstring path = directory + L"\\";
  for (const char* p = file; *p != 0; ++p) path += static_cast<wchar_t>(*p);
  const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  IStorage* root = NULL;
  HRESULT result;
  if (version == 4) {
    STGOPTIONS options = {};
    options.usVersion = 1;
    options.ulSectorSize = 4096;
    result = StgCreateStorageEx(path.c_str(), mode, STGFMT_DOCFILE, 0, &options, NULL, IID_IStorage,
                                reinterpret_cast<void**>(&root));
  } else {
    result = StgCreateDocfile(path.c_str(), mode, 0, &root);
  }
  if (FAILED(result) || root == NULL) {
    std::fprintf(stderr, "write_docfiles: %s: creating the file failed (0x%08lX)\n", file,
                 static_cast<unsigned long>(result));
    return false;
  }
  bool ok = true;
  if (!IsZero(rootClass) && FAILED(root->SetClass(rootClass))) ok = false;
  if (rootStateBits != 0 && FAILED(root->SetStateBits(rootStateBits, 0xFFFFFFFF))) ok = false;
  ok = ok && WriteChildren(file, root, nodes) && SUCCEEDED(root->Commit(STGC_DEFAULT));
  root->Release();
  if (!ok) std::fprintf(stderr, "write_docfiles: %s: writing failed\n", file);
  return ok;
}

const CLSID kClassA = {0x00020906, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID kClassB = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
const CLSID kClassC = {0xFEDCBA98, 0x7654, 0x3210, {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87}};

// The names: control characters, accented letters, characters above U+00FF
// (some with a best-fit ANSI form, some without), the five bytes that 1252
// leaves undefined, "." and "..", and the names that only Windows treats
// specially (devices, wildcards, trailing dots and spaces). Names with the
// characters that the format forbids (/ \ : !) and the empty name come from
// the tests' own writer (make_fixtures.cpp): the platform refuses them.
std::vector<Node> NamesTree() {
  return {
      Stream(L"\x0001" L"CompObj", 76, 1),
      Stream(L"\x0005" L"SummaryInformation", 300, 2),
      Stream(L"tab\tand\x001F" L"unit", 10, 3),
      Stream(L"Caf\x00E9", 33, 4),
      Stream(L"\x00C4\x00D6\x00DC\x00E4\x00F6\x00FC\x00DF", 44, 5),
      Stream(L"\x00A0nbsp\x00FF", 5, 6),
      Stream(L"\x0100" L"best\x0141" L"fit\x2019", 17, 7),
      Stream(L"\x20AC" L"uro\x2122", 18, 8),
      Stream(L"\x03A9mega", 19, 9),
      Stream(L"\x4E2D\x6587", 20, 10),
      Stream(L"tail\x4E2D", 21, 11),
      Stream(L"undef\x0081\x008D\x008F\x0090\x009D", 22, 12),
      Stream(L"quote\"lt<gt>bar|", 23, 13),
      Stream(L".", 24, 14),
      Stream(L"..", 25, 15),
      Storage(L"..", {Stream(L"escaped", 26, 16)}),
      Stream(L"CON", 27, 17),
      Stream(L"nul.txt", 28, 18),
      Stream(L"Com1", 29, 19),
      Stream(L"LPT9.log", 30, 20),
      Stream(L"CONOUT$", 29, 44),
      Stream(L"conin$.txt", 28, 45),
      Storage(L"AUX", {Stream(L"inside", 31, 21)}),
      Stream(L"what?", 34, 24),
      Stream(L"star*", 35, 25),
      Stream(L"trail.", 36, 26),
      Stream(L"space ", 37, 27),
      Stream(L"empty", 0, 0),
      Storage(L"EmptyStorage", {}),
  };
}

// Nested storages with class ids and state bits, streams at every level,
// small ones (in the mini stream) and large ones (in the FAT).
std::vector<Node> NestedTree() {
  return {
      Storage(L"Level1", {
          Stream(L"small", 100, 31),
          Stream(L"exactly4096", 4096, 32),
          Stream(L"just4095", 4095, 33),
          Storage(L"Level2", {
              Stream(L"large", 70000, 34),
              Storage(L"Level3", {
                  Stream(L"deep", 1, 35),
                  Storage(L"Empty", {}),
              }, kClassC, 0x80000001),
          }, kClassB, 0x0000FF00),
      }, kClassA, 0x00000001),
      Storage(L"Sibling", {Stream(L"a", 1, 36), Stream(L"B", 2, 37), Stream(L"cc", 3, 38)}),
      Stream(L"RootStream", 513, 39),
  };
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_docfiles OUTPUT_DIRECTORY\n");
    return 2;
  }
  std::wstring directory;
  for (const char* p = argv[1]; *p != 0; ++p) directory += static_cast<wchar_t>(*p);

  CoInitialize(NULL);
  std::vector<Node> v3 = NestedTree();
  for (Node& node : NamesTree()) v3.push_back(node);
  std::vector<Node> v4 = NestedTree();
  v4.push_back(Stream(L"Caf\x00E9 v4", 5000, 40));
  v4.push_back(Stream(L"\x0003" L"control", 64, 41));

  // A large stream (6 MB, past the 109 FAT sectors that the header's own
  // DIFAT holds) and many small ones.
  std::vector<Node> large = {Stream(L"Large", 6 * 1024 * 1024 + 123, 42)};
  std::vector<Node> many;
  for (int i = 0; i < 300; ++i) many.push_back(Stream(L"s" + std::to_wstring(i), static_cast<size_t>(i * 37 % 5000), 43 + i));
  large.push_back(Storage(L"Many", many));

  bool ok = WriteDocfile(directory, "platform_v3.cfb", 3, kClassB, 0x00C0FFEE, v3);
  ok = WriteDocfile(directory, "platform_v4.cfb", 4, kClassA, 0x00000002, v4) && ok;
  ok = WriteDocfile(directory, "platform_large.cfb", 3, {}, 0, large) && ok;
  CoUninitialize();
  return ok ? 0 : 1;
}
