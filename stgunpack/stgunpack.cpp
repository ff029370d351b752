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

// Steps 1 to 16 for one argument. `startDirectory` is where to return after
// the walk (null when it could not be learnt).
void UnpackArgument(const char* argument, const char* startDirectory) {
  // Step 1. The listing line up to ": ".
  WriteIndent();
  Write(argument);
  Write(": ");

  // Step 2. The wide copy of the path.
  const size_t length = std::strlen(argument);
  WCHAR* widePath = static_cast<WCHAR*>(allocateMemory((length + 1) * sizeof(WCHAR)));
  if (widePath == NULL) {
    Write("Could not alloc memory for the Unicode filename for the Unicode only StgOpenStorage - Ignoring & continuing");
    return;
  }

  // Step 3. Count first, then convert; the count never exceeds the buffer
  // for a single-byte or double-byte code page.
  int converted = 0;
  if (length + 1 <= static_cast<size_t>(INT_MAX)) {
    const int count = MultiByteToWideChar(CP_ACP, 0, argument, static_cast<int>(length + 1), NULL, 0);
    if (count > 0 && static_cast<size_t>(count) <= length + 1)
      converted = MultiByteToWideChar(CP_ACP, 0, argument, static_cast<int>(length + 1), widePath, count);
  }
  if (converted == 0) {
    Write("Could not convert the path to Unicode for the Unicode only StgOpenStorage - Ignoring & continuing\n");
    freeMemory(widePath);
    return;
  }

  // Steps 4 and 5. Open as a compound file, else as a compiled-help file.
  IStorage* root = NULL;
  HRESULT result = StgOpenStorage(widePath, NULL, STGM_READ | STGM_SHARE_EXCLUSIVE, NULL, 0, &root);
  if (result != S_OK && root == NULL && chmStorage != NULL) {
    chmStorage->StgOpenStorage(widePath, NULL, STGM_READ | STGM_SHARE_DENY_WRITE, NULL, 0, &root);
    Write("StgOpenStorage failed, trying chm version...");
  }

  // Steps 6 and 7.
  freeMemory(widePath);
  if (root == NULL) {
    Write("Could not open the specified file - Ignoring & continuing\n");
    return;
  }

  // Step 8. The root's class line.
  STATSTG record;
  std::memset(&record, 0, sizeof record);
  if (root->Stat(&record, STATFLAG_NONAME) != S_OK)
    Write("Stat failed\n");
  else
    WriteClassLine(record);

  // Steps 9 and 10. The output path.
  char* outputPath = static_cast<char*>(allocateMemory(length + sizeof kContentsSuffix));
  if (outputPath == NULL) {
    Write("Could not alloc memory for the ANSI pathname for the wimpy Win9$ - Ignoring & continuing\n");
    root->Release();
    return;
  }
  std::memcpy(outputPath, argument, length);
  std::memcpy(outputPath + length, kContentsSuffix, sizeof kContentsSuffix);

  // Steps 11 and 12. An empty directory from an earlier run is made afresh;
  // one that holds anything stays and is used.
  RemoveDirectoryA(outputPath);
  if (!CreateDirectoryA(outputPath, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
    Write("Could not create (directory) - Ignoring & continuing\n");
    freeMemory(outputPath);
    root->Release();
    return;
  }

  // Step 13.
  if (!SetCurrentDirectoryA(outputPath)) {
    Write("Could not enter - Ignoring & continuing\n");
    freeMemory(outputPath);
    root->Release();
    return;
  }

  // Step 14.
  freeMemory(outputPath);
  ++nestingDepth;
  WalkStorage(root);
  --nestingDepth;

  // Steps 15 and 16.
  if (startDirectory != NULL) SetCurrentDirectoryA(startDirectory);
  root->Release();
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
  // current again after each one (step 15).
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
