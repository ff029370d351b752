// Content section 1 ("MSCompressed") of a compiled-help file: one LZX stream
// holding the compressed files back to back, decoded by libmspack.
//
// The layout (lzx_layout.h) is read when the file is opened, and the plan
// (lzx_plan.h) once the tree's streams have claimed their ranges. The first
// read of a stream of the section sets the decoders going: each takes the
// next batch of consecutive chunks of the plan, front to back (one that a
// reader waits for first), and decodes each chunk afresh with its recovery
// rules (lzx_chunk.h) into the store (decoded_store.h). Readers take their
// bytes from the store, waiting for those not decoded yet, so the walk
// writes files while the rest is still being decoded. On an intact file
// each frame that holds claimed bytes is decoded once.
//
// Decoders run on threads of their own, as many as the options allow and
// the LZX windows fit in 4 MB (each with its own decompressor and memory
// system), and never touch anything but the section. One decoder is the
// reader itself: with no decoder thread (one decoder allowed, none could be
// started, or stopped) a reader decodes the chunk it needs itself. Bytes
// that the store could not keep are decoded again by the reader, from the
// start point before them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "chm/chm_options.h"
#include "chm/decoded_store.h"
#include "chm/decoder_thread.h"
#include "chm/lzx_decoder.h"
#include "chm/lzx_layout.h"
#include "chm/lzx_plan.h"
#include "common/byte_source.h"

namespace chm {

class LzxSection {
 public:
  // Locates and checks the section's system files. Null, with a message,
  // when section 1 cannot be read; section-0 files stay readable then.
  static std::unique_ptr<LzxSection> Open(std::shared_ptr<const container::ByteSource> source,
                                          const ItsfHeader& itsf, const std::vector<DirectoryEntry>& entries,
                                          ChmOptions options, std::string* error);
  // Stops the decoders and joins them.
  ~LzxSection();
  LzxSection(const LzxSection&) = delete;
  LzxSection& operator=(const LzxSection&) = delete;

  // Uncompressed length of the section, from the reset table.
  uint64_t length() const { return layout_.length; }

  // The ranges that the tree's streams will read (section offsets). Called
  // once, before the first Read; only these bytes are decoded.
  void SetClaims(std::vector<ByteRange> ranges);

  // Copies claimed bytes [offset, offset + len) of the section into `buf`
  // and sets *delivered to the bytes written there. Fails, with *delivered
  // the bytes that came before the fault, when the range runs past the
  // section or the data is damaged. Safe to call from several threads.
  bool Read(uint64_t offset, void* buf, size_t len, size_t* delivered, std::string* error);

  // Stops the decoder threads after their current batch and joins them;
  // later reads decode what they need themselves.
  void StopDecoders();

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
  // What a reader may do next at a position.
  struct Span {
    enum { kStored, kUnkept } kind = kStored;
    uint64_t end = 0;
  };
  class Sink;

  LzxSection(std::shared_ptr<const container::ByteSource> source, ChmOptions options);
  // Decoder threads to start: none when one decoder is all there may be.
  size_t DecoderThreads() const;
  void StartDecoders();  // with mutex_ held
  // Null when out of memory.
  std::unique_ptr<LzxDecoder> NewDecoder() const noexcept;
  void DecoderLoop() noexcept;
  // The next batch for a decoder, taken, or -1; with mutex_ held.
  long TakeBatch();
  void RunBatch(size_t index, LzxDecoder* decoder, uint8_t* scratch) noexcept;
  void RunChunk(size_t index, LzxDecoder* decoder, uint8_t* scratch) noexcept;
  // What lies at `at` (below `end`), waiting for it to be decoded; false
  // with *error when it cannot be had.
  bool Look(uint64_t at, uint64_t end, Span* span, std::string* error);
  bool DecodeOnCaller(size_t batch, std::unique_lock<std::mutex>* lock, std::string* error);
  bool DecodeAgain(uint64_t at, uint8_t* out, size_t n, size_t* written, std::string* error);
  long ChunkHolding(uint64_t offset) const;

  std::shared_ptr<const container::ByteSource> source_;
  ChmOptions options_;
  LzxLayout layout_;
  LzxPlan plan_;
  std::unique_ptr<DecodedStore> store_;

  std::mutex mutex_;  // guards what follows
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

  // The reader's own decoder, for chunks it decodes itself and bytes it
  // decodes again.
  std::mutex caller_mutex_;
  std::unique_ptr<LzxDecoder> caller_decoder_;
  std::unique_ptr<uint8_t[]> caller_scratch_;
};

}  // namespace chm
