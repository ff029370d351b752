// What the caller of the compiled-help reader chooses: how many decoders
// decode content section 1 and how much of it is kept in memory, where the
// rest waits, and whether the work is counted; and the services the reader
// needs from the system (its threads, its memory for decoded bytes, its
// spill file), which it never asks the system for itself. The platform's
// storage class passes its own services and the program's choices; tests
// and benchmarks pass their own, or take the portable defaults.
#pragma once

#include <atomic>
#include <cstdint>

#include "chm/decoder_thread.h"
#include "chm/spill_file.h"
#include "chm/store_memory.h"

namespace chm {

// What the LZX section of one file did, for tests and benchmarks that check
// that each frame is decoded once; the reader itself never looks at them.
struct LzxCounters {
  std::atomic<uint64_t> section_frames{0};     // 32 KB frames of the section
  std::atomic<uint64_t> frames_decoded{0};     // frames the LZX decoders decoded (a frame decoded twice counts twice)
  std::atomic<uint64_t> compressed_length{0};  // compressed bytes of the section
  std::atomic<uint64_t> compressed_read{0};    // of those, bytes the decoders read (a byte read twice counts twice)
  std::atomic<uint64_t> spilled_bytes{0};      // decoded bytes written to the spill file
  std::atomic<uint64_t> reader_waits{0};       // times a reader waited for bytes being decoded
};

struct ChmOptions {
  // Decoded bytes of section 1 kept in memory; the rest go to the spill
  // file. With the LZX decoders (within 4 MB, batch_scheduler.cpp, but for
  // the one decoder of a 2 MB window, some 4.4 MB), the program itself
  // (some 3.5 MB) and its transfer buffer, a run of stgunpack stays within
  // the largest file plus 16 MB.
  static constexpr uint64_t kDefaultMemoryBudget = 6u << 20;
  uint64_t memory_budget = kDefaultMemoryBudget;
  // Decoders at most (a memory budget for their LZX windows may allow
  // fewer). One decoder (or none) is the reader's own thread, decoding as it
  // needs the bytes; more are threads of their own.
  unsigned decoders = 1;
  // Decoder threads take section 1 in batches of consecutive chunks
  // (lzx_plan.h) of about this many bytes: enough batches in a large file to
  // keep every core busy, few enough that handing them out costs nothing
  // measurable. Tests make them small to have many in a small file; what is
  // decoded does not depend on it.
  static constexpr uint64_t kDefaultBatchTarget = 1u << 20;
  uint64_t batch_target = kDefaultBatchTarget;
  // Start the decoder threads and make the memory for decoded bytes. The
  // defaults are portable; an empty one gives no decoder threads (the reader
  // decodes) or no memory (every decoded byte goes to the spill file).
  DecoderThreadStarter start_thread = &StartPlainThread;
  StoreMemoryMaker make_memory = &MakePlainMemory;
  // Makes the spill file on first need; without one (or when it fails) the
  // bytes that do not fit in memory are decoded again when read.
  SpillFileMaker make_spill;
  LzxCounters* counters = nullptr;  // may be null
};

}  // namespace chm
