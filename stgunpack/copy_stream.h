// The stream copier of stgunpack: moves a stream's bytes into an open file
// through one transfer buffer, reporting a failed read or write.
#pragma once

#include "platform/win32.h"

// The transfer buffer's largest size (4 MiB). A stream of up to this size is
// copied in one pass; a larger one in passes of this size. See copy_stream.cpp.
constexpr DWORD kMaxTransferBuffer = DWORD{1} << 22;

// Copies the stream's `size` bytes into the open file, writing "Read error",
// "Write error" or the message for no buffer at all on standard output and
// stopping at the first failure. The buffer comes from allocateMemory and is
// written out through writeToFile (stgunpack/seams.h).
void CopyStream(IStream* stream, HANDLE file, ULONGLONG size);
