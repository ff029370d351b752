// The stream copier: a transfer buffer of the stream's size, bounded, halved
// while memory is short, then read and write passes until the stream is in
// the file.
#include "stgunpack/copy_stream.h"

#include <cstdio>

#include "stgunpack/seams.h"

namespace {

void Write(const char* text) { std::fputs(text, stdout); }

// The buffer's first size: the stream's, at most kMaxTransferBuffer. A
// buffer as large as the stream would cost its size in memory and a page
// fault for each of its pages (3.15 GB resident and 12-20 times a plain copy
// for a 4.3 GB file), and would not fit the 32-bit count of a read. The
// bound is small enough that the allocator keeps it in its heap after the
// first free and hands the same pages back for every later stream (glibc
// raises its mapping threshold to the size of a freed mapping, up to 32 MiB),
// and large enough that the copy keeps pace with the disk. Measured on
// streams of 1 to 5 GiB (bench/stgunpack_large_bench.py; medians of
// wall-clock and processor time): 1 MiB 119 s and 19.1 s, 4 MiB 72 s and
// 12.3 s, 16 MiB 65 s and 12.5 s, against 72 s and 11.1 s for cp; peak
// resident memory 18, 21 and 33 MB.
DWORD FirstBufferSize(ULONGLONG size) {
  return size < kMaxTransferBuffer ? static_cast<DWORD>(size) : kMaxTransferBuffer;
}

}  // namespace

void CopyStream(IStream* stream, HANDLE file, ULONGLONG size) {
  ULONGLONG written = 0;
  bool stop = false;

  // The transfer buffer, halved while memory is short.
  DWORD bufferSize = FirstBufferSize(size);
  void* buffer = allocateMemory(bufferSize == 0 ? 1 : bufferSize);
  while (buffer == NULL) {
    bufferSize >>= 1;
    if (bufferSize == 0) {
      Write("Could not alloc even 1 byte of mem for a buffer for transferring files - please free some memory & try again - Ignoring & continuing\n");
      stop = true;
      break;
    }
    buffer = allocateMemory(bufferSize);
  }
  if (stop) return;

  // Read and write passes until the stream is copied. A pass that moves
  // nothing before the end (a reader that delivers nothing) would repeat
  // for ever: it ends the copy as a read error.
  do {
    ULONG read = 0;
    const HRESULT result = stream->Read(buffer, bufferSize, &read);
    if (result != S_OK && read != bufferSize) {
      Write("Read error (file) - terminating this file\n");
      stop = true;
    }
    DWORD count = 0;
    const BOOL wrote = writeToFile(file, buffer, read, &count, NULL);
    written += count;
    if (!wrote || count < read) {
      Write("Write error (file) - terminating this file\n");
      stop = true;
    }
    if (!stop && read == 0 && written < size) {
      Write("Read error (file) - terminating this file\n");
      stop = true;
    }
  } while (written < size && !stop);

  freeMemory(buffer);
}
