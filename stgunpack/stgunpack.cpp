// The driver of stgunpack: COM start-up and shutdown, the compiled-help
// storage object, and for every argument the listing line, the opening of
// the root storage (as a compound file, else through the compiled-help
// class), the output directory "<argument>.Contents" and the call of the
// walker. Every message goes to standard output; the exit status is 0.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stgunpack/listing.h"
#include "stgunpack/seams.h"
#include "stgunpack/stgunpack.h"
#include "stgunpack/walk_storage.h"

ITStorage* chmStorage = NULL;

namespace {

const char kContentsSuffix[] = ".Contents";

void Write(const char* text) { std::fputs(text, stdout); }

// What an argument holds once its root storage is open, given back however
// its unpacking ends: the output path first, then the root storage.
struct ArgumentCleanup {
  IStorage* root = NULL;
  char* outputPath = NULL;

  ArgumentCleanup() = default;
  ArgumentCleanup(const ArgumentCleanup&) = delete;
  ArgumentCleanup& operator=(const ArgumentCleanup&) = delete;
  ~ArgumentCleanup() {
    if (outputPath != NULL) freeMemory(outputPath);
    if (root != NULL) root->Release();
  }
};

// The argument as a wide string, in memory from allocateMemory; null, with
// the message written, when it cannot be had. The count comes first: it
// never exceeds the buffer for a single-byte or double-byte code page.
WCHAR* WidePath(const char* argument, size_t length) {
  WCHAR* widePath = static_cast<WCHAR*>(allocateMemory((length + 1) * sizeof(WCHAR)));
  if (widePath == NULL) {
    Write("Could not alloc memory for the Unicode filename for the Unicode only StgOpenStorage - Ignoring & continuing");
    return NULL;
  }
  int converted = 0;
  if (length + 1 <= static_cast<size_t>(INT_MAX)) {
    const int count = MultiByteToWideChar(CP_ACP, 0, argument, static_cast<int>(length + 1), NULL, 0);
    if (count > 0 && static_cast<size_t>(count) <= length + 1)
      converted = MultiByteToWideChar(CP_ACP, 0, argument, static_cast<int>(length + 1), widePath, count);
  }
  if (converted == 0) {
    Write("Could not convert the path to Unicode for the Unicode only StgOpenStorage - Ignoring & continuing\n");
    freeMemory(widePath);
    return NULL;
  }
  return widePath;
}

// The root storage: the file opened as a compound file, else through the
// compiled-help class; null when neither opens it.
IStorage* OpenRoot(const WCHAR* widePath) {
  IStorage* root = NULL;
  HRESULT result = StgOpenStorage(widePath, NULL, STGM_READ | STGM_SHARE_EXCLUSIVE, NULL, 0, &root);
  if (result != S_OK && root == NULL && chmStorage != NULL) {
    chmStorage->StgOpenStorage(widePath, NULL, STGM_READ | STGM_SHARE_DENY_WRITE, NULL, 0, &root);
    Write("StgOpenStorage failed, trying chm version...");
  }
  return root;
}

// Writes the root's class line.
void WriteRootClass(IStorage* root) {
  STATSTG record;
  std::memset(&record, 0, sizeof record);
  if (root->Stat(&record, STATFLAG_NONAME) != S_OK)
    Write("Stat failed\n");
  else
    WriteClassLine(record);
}

// "<argument>.Contents", in memory from allocateMemory, or null.
char* ContentsPath(const char* argument, size_t length) {
  char* outputPath = static_cast<char*>(allocateMemory(length + sizeof kContentsSuffix));
  if (outputPath == NULL) return NULL;
  std::memcpy(outputPath, argument, length);
  std::memcpy(outputPath + length, kContentsSuffix, sizeof kContentsSuffix);
  return outputPath;
}

// Makes the output directory and enters it; false, with the message written,
// when it could not. An empty directory from an earlier run is made afresh;
// one that holds anything stays and is used.
bool EnterOutputDirectory(const char* outputPath) {
  RemoveDirectoryA(outputPath);
  if (!CreateDirectoryA(outputPath, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
    Write("Could not create (directory) - Ignoring & continuing\n");
    return false;
  }
  if (!SetCurrentDirectoryA(outputPath)) {
    Write("Could not enter - Ignoring & continuing\n");
    return false;
  }
  return true;
}

// Lists one argument, opens its root storage and unpacks it into
// "<argument>.Contents". `startDirectory` is where to return after the walk
// (null when it could not be learnt).
void UnpackArgument(const char* argument, const char* startDirectory) {
  // The listing line up to ": ".
  WriteIndent();
  Write(argument);
  Write(": ");

  const size_t length = std::strlen(argument);
  WCHAR* widePath = WidePath(argument, length);
  if (widePath == NULL) return;
  IStorage* root = OpenRoot(widePath);
  freeMemory(widePath);
  if (root == NULL) {
    Write("Could not open the specified file - Ignoring & continuing\n");
    return;
  }
  ArgumentCleanup cleanup;
  cleanup.root = root;
  WriteRootClass(root);

  cleanup.outputPath = ContentsPath(argument, length);
  if (cleanup.outputPath == NULL) {
    Write("Could not alloc memory for the ANSI pathname for the wimpy Win9$ - Ignoring & continuing\n");
    return;
  }
  if (!EnterOutputDirectory(cleanup.outputPath)) return;
  freeMemory(cleanup.outputPath);
  cleanup.outputPath = NULL;

  ++nestingDepth;
  WalkStorage(root);
  --nestingDepth;
  if (startDirectory != NULL) SetCurrentDirectoryA(startDirectory);
}

// The current directory, in memory from allocateMemory, or null.
char* CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryA(0, NULL);
  if (size == 0) return NULL;
  char* path = static_cast<char*>(allocateMemory(size));
  if (path == NULL) return NULL;
  const DWORD written = GetCurrentDirectoryA(size, path);
  if (written == 0 || written >= size) {
    freeMemory(path);
    return NULL;
  }
  return path;
}

}  // namespace

int RunStgUnpack(int argc, char* argv[]) {
  // Start-up.
  CoInitialize(NULL);
  chmStorage = NULL;
  CoCreateInstance(kChmStorageClass, NULL, CLSCTX_INPROC_SERVER, kChmStorageInterface,
                   reinterpret_cast<void**>(&chmStorage));
  // Every argument is resolved against the starting directory, which is
  // current again after each one (UnpackArgument returns to it).
  char* startDirectory = argc > 1 ? CurrentDirectory() : NULL;

  for (int i = 1; i < argc; ++i) UnpackArgument(argv[i], startDirectory);

  // Shutdown.
  if (startDirectory != NULL) freeMemory(startDirectory);
  if (chmStorage != NULL) {
    chmStorage->Release();
    chmStorage = NULL;
  }
  CoUninitialize();
  std::fflush(stdout);
  return 0;
}
