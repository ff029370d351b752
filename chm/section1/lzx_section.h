// Content section 1 ("MSCompressed") of a compiled-help file: one LZX stream
// holding the compressed files back to back, decoded by the LZX decoder of
// chm/lzx; the readers' side.
//
// The section is opened once the tree is built: its layout (lzx_layout.h)
// is read, and the plan (lzx_plan.h) made from the ranges that the tree's
// streams claim, with the store (decoded_store.h) for the claimed bytes and
// the scheduler (batch_scheduler.h) that has decoders decode the plan's
// chunks into it. All of these stay as they are for the section's life.
//
// The first read of a stream of the section sets the decoders going.
// Readers take their bytes from the store, waiting for those not decoded
// yet (or, with no decoder thread, decoding the batch that holds them
// themselves), so the walk writes files while the rest is still being
// decoded. On an intact file each frame that holds claimed bytes is decoded
// once. Bytes that the store could not keep are decoded again by the
// reader, as the chunk's decoding delivered them (lzx_chunk.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chm/chm_headers.h"
#include "chm/chm_options.h"
#include "chm/section1/batch_scheduler.h"
#include "chm/section1/decoded_store.h"
#include "chm/section1/lzx_layout.h"
#include "chm/section1/lzx_plan.h"
#include "chm/section1/reader_decoder.h"
#include "common/byte_source.h"

namespace chm {

class LzxSection {
 public:
  // Locates and checks the section's system files, and plans the decoding
  // of `claims`: the ranges (section offsets) that the tree's streams will
  // read, the only bytes decoded. Null, with a message, when section 1
  // cannot be read or memory for it is short (nothing is thrown); section-0
  // files stay readable then.
  static std::unique_ptr<LzxSection> Open(std::shared_ptr<const container::ByteSource> source,
                                          const ItsfHeader& itsf, const std::vector<DirectoryEntry>& entries,
                                          std::vector<ByteRange> claims, ChmOptions options, std::string* error);
  // Stops the decoders and joins them.
  ~LzxSection() = default;
  LzxSection(const LzxSection&) = delete;
  LzxSection& operator=(const LzxSection&) = delete;

  // Uncompressed length of the section, from the reset table.
  uint64_t length() const { return layout_.length; }

  // Copies claimed bytes [offset, offset + len) of the section into `buf`
  // and sets *delivered to the bytes written there. Fails, with *delivered
  // the bytes that came before the fault, when the range runs past the
  // section or the data is damaged. Safe to call from several threads.
  bool Read(uint64_t offset, void* buf, size_t len, size_t* delivered, std::string* error);

  // Stops the decoder threads after their current batch and joins them;
  // later reads decode what they need themselves.
  void StopDecoders() { scheduler_.Stop(); }

 private:
  class BufferSink;

  LzxSection(std::shared_ptr<const container::ByteSource> source, LzxLayout layout, std::vector<ByteRange> claims,
             ChmOptions options);
  // What lies at `at` (below `end`), in which chunk, waiting for it to be
  // decoded; false with *error when it cannot be had.
  bool Look(uint64_t at, uint64_t end, size_t* chunk, ChunkSpan* span, std::string* error);
  // Decodes bytes [at, at + n) of `chunk` again into `out`.
  bool DecodeAgain(const LzxChunk& chunk, uint64_t at, uint8_t* out, size_t n, size_t* written,
                   std::string* error);

  const LzxLayout layout_;
  const LzxPlan plan_;
  DecodedStore store_;
  ReaderDecoder reader_;
  // Last, so that its threads are joined before anything they use goes.
  BatchScheduler scheduler_;
};

}  // namespace chm
