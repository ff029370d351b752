// The reader's own chunk decoder: the one a reader of section 1 decodes
// with when no decoder thread has the bytes it needs (lzx_section.h,
// batch_scheduler.h).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "chm/chm_options.h"
#include "chm/section1/lzx_chunk.h"

namespace chm {

// The reader's own decoder, made on first need and used by one caller at a
// time: for the batches that a reader decodes itself and for the bytes it
// decodes again.
class ReaderDecoder {
 public:
  ReaderDecoder(std::shared_ptr<const container::ByteSource> source, const LzxLayout& layout, LzxCounters* counters)
      : source_(std::move(source)), layout_(layout), counters_(counters) {}
  virtual ~ReaderDecoder() = default;
  // Runs `work` with the decoder; false, without running it, when the
  // decoder cannot be made. Virtual for the tests, which stand in a decoder
  // that cannot be made.
  virtual bool Run(const std::function<void(ChunkDecoder*)>& work);

 private:
  std::shared_ptr<const container::ByteSource> source_;
  const LzxLayout& layout_;
  LzxCounters* counters_;
  std::mutex mutex_;  // guards the decoder
  std::unique_ptr<ChunkDecoder> decoder_;
};

}  // namespace chm
