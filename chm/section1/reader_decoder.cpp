// The reader's own chunk decoder (see reader_decoder.h).
#include "chm/section1/reader_decoder.h"

namespace chm {

bool ReaderDecoder::Run(const std::function<void(ChunkDecoder*)>& work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (decoder_ == nullptr) decoder_ = ChunkDecoder::New(source_, layout_, counters_);
  if (decoder_ == nullptr) return false;
  work(decoder_.get());
  return true;
}

}  // namespace chm
