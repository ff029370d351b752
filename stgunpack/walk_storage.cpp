// The storage tree walker of stgunpack: WalkStorage lists every element of a
// storage, makes a directory for each sub-storage (which it enters and fills
// by calling itself) and a file for each stream, copies the stream's bytes
// (copy_stream.cpp), and gives both the element's times. Failures are
// reported on standard output and the walk goes on with the next element.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "stgunpack/copy_stream.h"
#include "stgunpack/listing.h"
#include "stgunpack/seams.h"
#include "stgunpack/walk_storage.h"

namespace {

// Entering fails below this depth. Each level adds at least two bytes ("x/")
// to a path, so deeper directories could no longer be named by a path of the
// system's usual limit (4096 bytes); and a damaged file whose storages
// contained one another could otherwise recurse until the stack ran out.
const uint32_t kMaxNestingDepth = 1024;

void Write(const char* text) { std::fputs(text, stdout); }

// The element's name: each UTF-16 unit up to U+00FF as its byte, cut at the
// first unit above U+00FF.
void WriteElementName(const WCHAR* name) {
  if (name == NULL) return;
  for (const WCHAR* p = name; *p != 0 && *p <= 0xFF; ++p) std::putchar(static_cast<int>(*p));
}

// Sets the three times of an open file or directory.
BOOL ApplyTimes(HANDLE handle, const STATSTG& record) {
  return SetFileTime(handle, &record.ctime, &record.atime, &record.mtime);
}

// Gives the directory `name` the element's times; false only when the times
// could not be set on a directory that could be opened.
bool SetDirectoryTimes(const char* name, const STATSTG& record) {
  HANDLE directory = CreateFileA(name, FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (directory == INVALID_HANDLE_VALUE || directory == NULL) return true;
  const BOOL set = ApplyTimes(directory, record);
  CloseHandle(directory);
  return set != 0;
}

// Unpacks the sub-storage `name` of `parent` into the directory `*fileName`:
// opens it, makes the directory (or uses the one there), gives it the
// element's times, enters it and walks the sub-storage there. Takes over
// `name` (the wide name, freed with CoTaskMemFree) and `*fileName` (set to
// null once freed).
void UnpackStorage(IStorage* parent, WCHAR* name, char** fileName, const STATSTG& record) {
  IStorage* subStorage = NULL;
  parent->OpenStorage(name, NULL, STGM_READ | STGM_SHARE_EXCLUSIVE, NULL, 0, &subStorage);
  CoTaskMemFree(name);

  // A success without a storage is no better than a failure.
  if (subStorage == NULL) {
    Write("Could not open (directory) - Ignoring & continuing\n");
    return;
  }

  // Only a name that denotes a new entry is made or used.
  const char* directory = *fileName;
  if (DenotesNewEntry(directory) && CreateDirectoryA(directory, NULL)) {
    Write("Created (directory)\n");
  } else if (DenotesNewEntry(directory) && GetLastError() == ERROR_ALREADY_EXISTS) {
    Write("Already exists (directory) - using anyway\n");
  } else {
    Write("Could not create (directory) - Ignoring & continuing\n");
    subStorage->Release();
    return;
  }

  if (!SetDirectoryTimes(directory, record))
    Write("Could not set the creation, last modification or last access time\n");

  // Beyond the depth limit the directory cannot be entered.
  if (nestingDepth >= kMaxNestingDepth || !SetCurrentDirectoryA(directory)) {
    Write("Could not enter (directory) - Ignoring & continuing\n");
    subStorage->Release();
    return;
  }

  // Inside the directory its name is no longer needed.
  freeMemory(*fileName);
  *fileName = NULL;
  ++nestingDepth;
  WalkStorage(subStorage);
  --nestingDepth;

  // Creating the contents moved the directory's last-write time: give it the
  // element's times once more, silently, now that nothing more is made in it.
  SetDirectoryTimes(".", record);

  // Back in the parent's directory.
  SetCurrentDirectoryA("..");
  subStorage->Release();
}

// Unpacks the stream `name` of `parent` into the file `*fileName`: opens it,
// creates (or overwrites) the file, copies the bytes and gives the file the
// element's times. Takes over `name` and `*fileName` as UnpackStorage does.
void UnpackStream(IStorage* parent, WCHAR* name, char** fileName, const STATSTG& record) {
  IStream* stream = NULL;
  const HRESULT result = parent->OpenStream(name, NULL, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  CoTaskMemFree(name);

  if (result != S_OK || stream == NULL) {
    Write("Could not open (file) - Ignoring & continuing\n");
    return;
  }

  // Only a name that denotes a new entry is created; the error code of the
  // creation tells whether a file was there already.
  HANDLE file = INVALID_HANDLE_VALUE;
  if (DenotesNewEntry(*fileName))
    file = CreateFileA(*fileName, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  const DWORD createError = GetLastError();
  freeMemory(*fileName);
  *fileName = NULL;
  if (file == INVALID_HANDLE_VALUE || file == NULL) {
    Write("Could not create (file) - Ignoring & continuing\n");
    stream->Release();
    return;
  }

  if (createError == ERROR_ALREADY_EXISTS)
    Write("Already exists (file) - overwriting\n");
  else
    Write("Created (file)\n");

  CopyStream(stream, file, record.cbSize.QuadPart);

  if (!ApplyTimes(file, record))
    Write("Could not set the creation, last modification or last access time - Ignoring & continuing\n");

  CloseHandle(file);
  stream->Release();
}

// Lists one element and unpacks it by its type. Takes over the element's
// name from `record`.
void UnpackElement(IStorage* storage, STATSTG& record) {
  WCHAR* name = record.pwcsName;
  record.pwcsName = NULL;

  // The listing line: indent, name and class.
  WriteIndent();
  WriteElementName(name);
  std::fputs(": ", stdout);
  WriteClassLine(record);

  size_t characters = 0;
  if (name != NULL)
    while (name[characters] != 0) ++characters;

  // The name in the ANSI code page, as a file name.
  char* fileName = static_cast<char*>(allocateMemory(characters + 1));
  if (fileName == NULL) {
    Write("Could not alloc memory for the ANSI pathname for the wimpy Win9$ - Ignoring & continuing\n");
  } else if (name == NULL || characters + 1 > 0x7FFFFFFF ||
             convertToAnsi(CP_ACP, 0, name, static_cast<int>(characters + 1), fileName,
                           static_cast<int>(characters + 1), NULL, NULL) == 0) {
    Write("Could not convert the path back to ANSI for the wimpy Win9$ - Ignoring & continuing\n");
  } else {
    // Characters a file name cannot hold become dots; the storage and
    // stream cases take both names over.
    CleanFileName(fileName);
    switch (record.type) {
      case STGTY_STORAGE:
        UnpackStorage(storage, name, &fileName, record);
        name = NULL;
        break;
      case STGTY_STREAM:
        UnpackStream(storage, name, &fileName, record);
        name = NULL;
        break;
      case STGTY_LOCKBYTES:
        Write("unsupported ILockBytes object - Ignoring & continuing\n");
        break;
      case STGTY_PROPERTY:
        Write("unsupported property storage object - Ignoring & continuing\n");
        break;
      default:
        Write("unknown object - Ignoring & continuing\n");
        break;
    }
  }

  // What was not taken over.
  if (fileName != NULL) freeMemory(fileName);
  if (name != NULL) CoTaskMemFree(name);
}

}  // namespace

void CleanFileName(char* name) {
  for (char* p = name; *p != '\0'; ++p) {
    if (static_cast<signed char>(*p) < 32 || std::strchr("<>|/\\\"", *p) != NULL) *p = '.';
  }
}

void WalkStorage(IStorage* storage) {
  IEnumSTATSTG* enumerator = NULL;
  if (storage->EnumElements(0, NULL, 0, &enumerator) != S_OK || enumerator == NULL) {
    Write("Could not enumerate elements - Ignoring & continuing\n");
    return;
  }

  // Every element in turn, from the first.
  enumerator->Reset();
  for (;;) {
    STATSTG record;
    std::memset(&record, 0, sizeof record);
    ULONG fetched = 0;
    if (enumerator->Next(1, &record, &fetched) != S_OK) break;
    UnpackElement(storage, record);
  }

  enumerator->Release();
}
