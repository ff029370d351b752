// The decoders' side of content section 1: the plan's chunks in batches of
// consecutive chunks, handed out front to back (the batch that a reader
// waits for first) to decoder threads, each of which decodes its batch's
// chunks whole (lzx_chunk.h) into the store (decoded_store.h); and what
// each chunk has come to, for the readers: how far it is decoded, what it
// lost, what the store did not keep.
//
// The first look of a reader starts the decoder threads, as many as the
// options allow and the LZX windows fit in 4 MB (each with its own
// decompressor and memory system); they never touch anything but the
// section. With no decoder thread (one decoder allowed, none could be
// started, or stopped) a reader decodes the batch that holds the bytes it
// needs itself, with the reader's decoder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chm/chm_options.h"
#include "chm/decoder_thread.h"
#include "chm/section1/decoded_store.h"
#include "chm/section1/lzx_layout.h"
#include "chm/section1/lzx_plan.h"
#include "chm/section1/reader_decoder.h"
#include "common/byte_source.h"

namespace chm {

// What a reader may do next at a position: take bytes from the store, or
// decode again bytes that it did not keep, up to `end`.
struct ChunkSpan {
  enum { kStored, kUnkept } kind = kStored;
  uint64_t end = 0;
};

class BatchScheduler {
 public:
  // The layout, plan, store and reader's decoder outlive the scheduler.
  BatchScheduler(std::shared_ptr<const container::ByteSource> source, const LzxLayout& layout, const LzxPlan& plan,
                 DecodedStore* store, const ChmOptions& options, ReaderDecoder* reader);
  // Stops the decoders and joins them.
  ~BatchScheduler();
  BatchScheduler(const BatchScheduler&) = delete;
  BatchScheduler& operator=(const BatchScheduler&) = delete;

  // What lies at `at` in chunk `chunk`, below `end` (inside one claimed
  // range), waiting for it to be decoded; false with *error when it cannot
  // be had. Safe to call from several threads.
  bool Look(size_t chunk, uint64_t at, uint64_t end, ChunkSpan* span, std::string* error);

  // Stops the decoder threads after their current batch and joins them;
  // later looks decode what they need on the reader's decoder.
  void Stop();

 private:
  // Consecutive chunks [first, end) that one decoder takes at a time.
  struct Batch {
    size_t first = 0, end = 0;
    enum { kWaiting, kTaken, kDone } state = kWaiting;
  };
  struct ChunkState {
    size_t batch = 0;
    uint64_t resolved = 0;           // claimed bytes below it are decoded or lost
    std::vector<LzxLoss> lost;       // in order
    std::vector<ByteRange> unkept;   // decoded but not kept, in order
    uint64_t failed_from = ~uint64_t{0};  // where decoding ran out of memory
  };
  class Sink;

  // Decoder threads to start: none when one decoder is all there may be.
  size_t DecoderThreads() const;
  void StartDecoders();  // with mutex_ held
  void DecoderLoop() noexcept;
  // The next batch for a decoder, taken, or -1; with mutex_ held.
  long TakeBatch();
  void RunBatch(size_t index, ChunkDecoder* decoder) noexcept;
  void RunChunk(size_t index, ChunkDecoder* decoder) noexcept;
  bool DecodeOnCaller(size_t batch, std::unique_lock<std::mutex>* lock, std::string* error);
  // The span at `at` of a resolved chunk; false with *error when lost.
  bool SpanAt(const ChunkState& c, uint64_t at, uint64_t end, ChunkSpan* span, std::string* error) const;

  const std::shared_ptr<const container::ByteSource> source_;
  const LzxLayout& layout_;
  const LzxPlan& plan_;
  DecodedStore* const store_;
  const unsigned decoders_;
  const DecoderThreadStarter start_thread_;
  LzxCounters* const counters_;
  ReaderDecoder* const reader_;

  std::mutex mutex_;  // guards what follows but the batches' bounds
  std::condition_variable changed_;
  std::vector<ChunkState> chunks_;  // per chunk of the plan
  std::vector<Batch> batches_;
  size_t next_batch_ = 0;   // batches below it are all taken
  size_t wanted_ = 0;       // the chunk a reader waits for
  uint64_t wanted_at_ = 0;  // and the offset there
  size_t waiters_ = 0;      // readers waiting
  bool started_ = false;
  bool stop_ = false;
  size_t running_ = 0;      // decoder threads still taking chunks
  std::vector<std::unique_ptr<DecoderThread>> threads_;
};

}  // namespace chm
