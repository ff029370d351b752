// Section 1's chunks handed to decoders in batches (see batch_scheduler.h).
#include "chm/section1/batch_scheduler.h"

#include <algorithm>
#include <new>

#include "chm/chm_headers.h"
#include "chm/section1/memory_messages.h"

namespace chm {
namespace {

// Decoder threads: their LZX decoders within 4 MB, at most 16. Each holds
// a buffer of its window and at least 256 KB more (lzx/lzx_decoder.h), and
// some 320 KB besides: its Huffman tables and E8 copy of a frame, at most
// 192 KB of compressed bytes and the chunk decoder's two frames. So 64 KB
// windows give six threads; 1 MB and 2 MB windows none (the reader's own
// decoder is the only one, as 2 MB windows already had).
constexpr uint64_t kWindowBudget = 4u << 20;
constexpr uint64_t kDecoderOverhead = 320u << 10;
constexpr uint64_t kMaxDecoders = 16;

uint64_t DecoderMemory(uint64_t window) { return window + std::max<uint64_t>(window, 256u << 10) + kDecoderOverhead; }

}  // namespace

// Hands a chunk's bytes to the store and its state to the readers.
class BatchScheduler::Sink : public ChunkSink {
 public:
  Sink(BatchScheduler* scheduler, size_t index) : s_(scheduler), index_(index) {}

  void Deliver(uint64_t offset, const uint8_t* bytes, size_t n) override {
    const bool kept = s_->store_->Put(offset, bytes, n);
    std::lock_guard<std::mutex> lock(s_->mutex_);
    ChunkState& c = s_->chunks_[index_];
    if (!kept) {
      if (!c.unkept.empty() && c.unkept.back().end == offset)
        c.unkept.back().end = offset + n;
      else
        c.unkept.push_back({offset, offset + n});
    }
    c.resolved = offset + n;
    // Readers are woken only when what they wait for is there: a reader on
    // the same core as the decoders would otherwise be switched to for
    // every piece.
    if (s_->waiters_ > 1 || (s_->waiters_ == 1 && index_ == s_->wanted_ && c.resolved > s_->wanted_at_))
      s_->changed_.notify_all();
  }

  void Lose(uint64_t begin, uint64_t end, const std::string& error) override {
    std::lock_guard<std::mutex> lock(s_->mutex_);
    ChunkState& c = s_->chunks_[index_];
    c.lost.push_back({begin, end, error});
    c.resolved = std::max(c.resolved, end);
    s_->changed_.notify_all();
  }

 private:
  BatchScheduler* s_;
  size_t index_;
};

BatchScheduler::BatchScheduler(std::shared_ptr<const container::ByteSource> source, const LzxLayout& layout,
                               const LzxPlan& plan, DecodedStore* store, const ChmOptions& options,
                               ReaderDecoder* reader)
    : source_(std::move(source)),
      layout_(layout),
      plan_(plan),
      store_(store),
      decoders_(options.decoders),
      start_thread_(options.start_thread),
      counters_(options.counters),
      reader_(reader),
      chunks_(plan.chunks.size()) {
  // Batches of about batch_target bytes of the section.
  for (size_t k = 0; k < chunks_.size(); ++k) {
    const LzxChunk& chunk = plan_.chunks[k];
    if (batches_.empty() || chunk.end - plan_.chunks[batches_.back().first].begin > options.batch_target)
      batches_.push_back(Batch{k, k});
    batches_.back().end = k + 1;
    chunks_[k].batch = batches_.size() - 1;
    chunks_[k].resolved = chunk.begin;
  }
}

BatchScheduler::~BatchScheduler() { Stop(); }

size_t BatchScheduler::DecoderThreads() const {
  const uint64_t by_memory = std::clamp<uint64_t>(kWindowBudget / DecoderMemory(layout_.window), 1, kMaxDecoders);
  const uint64_t n = std::min<uint64_t>({decoders_, by_memory, batches_.size()});
  // One decoder is the reader's own: a thread would only take turns with it.
  return n > 1 && start_thread_ ? static_cast<size_t>(n) : 0;
}

void BatchScheduler::StartDecoders() {
  started_ = true;
  const size_t n = DecoderThreads();
  try {
    threads_.reserve(n);
  } catch (const std::bad_alloc&) {
    return;  // no threads: the reader decodes
  }
  for (size_t i = 0; i < n; ++i) {
    ++running_;
    std::unique_ptr<DecoderThread> t = start_thread_([this] { DecoderLoop(); });
    if (t == nullptr) {
      --running_;  // fewer decoders do the work
      break;
    }
    threads_.push_back(std::move(t));
  }
}

void BatchScheduler::Stop() {
  std::vector<std::unique_ptr<DecoderThread>> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    threads.swap(threads_);
  }
  changed_.notify_all();
  threads.clear();  // joins them
}

long BatchScheduler::TakeBatch() {
  auto take = [this](size_t b) {
    batches_[b].state = Batch::kTaken;
    return static_cast<long>(b);
  };
  if (wanted_ < chunks_.size()) {
    const size_t b = chunks_[wanted_].batch;
    if (batches_[b].state == Batch::kWaiting) return take(b);
  }
  while (next_batch_ < batches_.size() && batches_[next_batch_].state != Batch::kWaiting) ++next_batch_;
  return next_batch_ < batches_.size() ? take(next_batch_) : -1;
}

void BatchScheduler::DecoderLoop() noexcept {
  std::unique_ptr<ChunkDecoder> decoder = ChunkDecoder::New(source_, layout_, counters_);
  std::unique_lock<std::mutex> lock(mutex_);
  while (decoder != nullptr && !stop_) {
    const long b = TakeBatch();
    if (b < 0) break;
    lock.unlock();
    RunBatch(static_cast<size_t>(b), decoder.get());
    lock.lock();
  }
  --running_;
  changed_.notify_all();
}

void BatchScheduler::RunBatch(size_t index, ChunkDecoder* decoder) noexcept {
  for (size_t k = batches_[index].first; k < batches_[index].end; ++k) RunChunk(k, decoder);
  std::lock_guard<std::mutex> lock(mutex_);
  batches_[index].state = Batch::kDone;
}

void BatchScheduler::RunChunk(size_t index, ChunkDecoder* decoder) noexcept {
  bool out_of_memory = false;
  try {
    Sink sink(this, index);
    const LzxChunk& chunk = plan_.chunks[index];
    decoder->Decode(chunk, chunk.begin, chunk.end, &sink);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ChunkState& c = chunks_[index];
  // The rest of a chunk whose decoding ran out of memory cannot be had.
  if (out_of_memory) c.failed_from = c.resolved;
  c.resolved = plan_.chunks[index].end;
  changed_.notify_all();
}

bool BatchScheduler::DecodeOnCaller(size_t batch, std::unique_lock<std::mutex>* lock, std::string* error) {
  batches_[batch].state = Batch::kTaken;
  lock->unlock();
  reader_->Run([&](ChunkDecoder* decoder) { RunBatch(batch, decoder); });
  lock->lock();
  if (batches_[batch].state != Batch::kDone) {
    // Back to waiting: a reader that waits for this batch takes it now, since
    // no decoder thread will.
    batches_[batch].state = Batch::kWaiting;
    changed_.notify_all();
    *error = kNoMemoryForDecoder;
    return false;
  }
  return true;
}

bool BatchScheduler::Look(size_t chunk, uint64_t at, uint64_t end, ChunkSpan* span, std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_ && !stop_) StartDecoders();
  ChunkState& c = chunks_[chunk];
  while (c.resolved <= at) {
    if (batches_[c.batch].state == Batch::kWaiting && running_ == 0) {
      if (!DecodeOnCaller(c.batch, &lock, error)) return false;
      continue;
    }
    wanted_ = chunk;
    wanted_at_ = at;
    ++waiters_;
    if (counters_ != nullptr) ++counters_->reader_waits;
    changed_.wait(lock);
    --waiters_;
  }
  return SpanAt(c, at, end, span, error);
}

bool BatchScheduler::SpanAt(const ChunkState& c, uint64_t at, uint64_t end, ChunkSpan* span,
                            std::string* error) const {
  auto lost = RangeHolding(c.lost, at);
  if (lost != c.lost.end()) {
    *error = lost->error;
    return false;
  }
  if (at >= c.failed_from) {
    *error = OutOfMemoryWhileDecoding(at);
    return false;
  }
  span->end = std::min({end, c.resolved, c.failed_from, NextRangeBegin(c.lost, at, end)});
  auto unkept = RangeHolding(c.unkept, at);
  span->kind = unkept != c.unkept.end() ? ChunkSpan::kUnkept : ChunkSpan::kStored;
  span->end = unkept != c.unkept.end() ? std::min(span->end, unkept->end) : NextRangeBegin(c.unkept, at, span->end);
  return true;
}

}  // namespace chm
