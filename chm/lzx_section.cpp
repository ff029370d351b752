// Section 1, decoded once by decoders on their own threads (see
// lzx_section.h).
#include "chm/lzx_section.h"

#include <algorithm>
#include <new>

#include "chm/chm_headers.h"
#include "chm/lzx_chunk.h"

namespace chm {
namespace {

// The piece a decoder hands over at a time: two frames.
constexpr size_t kScratchSize = 2 * kLzxFrameSize;
// Decoder threads: their LZX windows (and some 96 KB of libmspack's own
// tables and buffers each) within 4 MB, at most 16.
constexpr uint64_t kWindowBudget = 4u << 20;
// Added to each decoder's window in DecoderThreads when dividing up kWindowBudget.
constexpr uint64_t kDecoderOverhead = 96u << 10;
constexpr uint64_t kMaxDecoders = 16;

}  // namespace

// Hands a chunk's bytes to the store and its state to the readers.
class LzxSection::Sink : public ChunkSink {
 public:
  // One sink per chunk: `index_` selects the chunk's entry in chunks_.
  Sink(LzxSection* section, size_t index) : s_(section), index_(index) {}

  // The store is written before mutex_ is taken, so decoders on several threads do not serialize
  // their copies on the section's lock. Bytes the store refused are recorded as unkept, and a
  // piece that continues the last unkept range extends it. For example, refused pieces [0,
  // 0x10000) and [0x10000, 0x20000) become one range [0, 0x20000).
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
    // Readers wait until `resolved` passes their offset.
    c.resolved = offset + n;
    // Readers are woken only when what they wait for is there: a reader on
    // the same core as the decoders would otherwise be switched to for
    // every piece.
    if (s_->waiters_ > 1 || (s_->waiters_ == 1 && index_ == s_->wanted_ && c.resolved > s_->wanted_at_))
      s_->changed_.notify_all();
  }

  // Every waiter is woken because a reader anywhere in [begin, end) must now get the error.
  // `resolved` is only raised here, never lowered.
  void Lose(uint64_t begin, uint64_t end, const std::string& error) override {
    std::lock_guard<std::mutex> lock(s_->mutex_);
    ChunkState& c = s_->chunks_[index_];
    c.lost.push_back({begin, end, error});
    c.resolved = std::max(c.resolved, end);
    s_->changed_.notify_all();
  }

 private:
  LzxSection* s_;
  size_t index_;
};

LzxSection::LzxSection(std::shared_ptr<const container::ByteSource> source, ChmOptions options)
    : source_(std::move(source)), options_(std::move(options)) {}

// The decoder threads run DecoderLoop on `this`, so they are joined before any member is
// destroyed.
LzxSection::~LzxSection() { StopDecoders(); }

std::unique_ptr<LzxSection> LzxSection::Open(std::shared_ptr<const container::ByteSource> source,
                                             const ItsfHeader& itsf, const std::vector<DirectoryEntry>& entries,
                                             ChmOptions options, std::string* error) {
  // A nothrow new turns an allocation failure into a message instead of an exception.
  std::unique_ptr<LzxSection> s(new (std::nothrow) LzxSection(source, std::move(options)));
  if (s == nullptr) {
    *error = "section 1: out of memory";
    return nullptr;
  }
  if (!ReadLzxLayout(*source, itsf, entries, &s->layout_, error)) return nullptr;
  if (LzxCounters* c = s->options_.counters) {
    // Frames are rounded up. For example, a length of 0x18001 gives (0x18001 + 0x7FFF) / 0x8000 =
    // 4 frames.
    c->section_frames += (s->layout_.length + kLzxFrameSize - 1) / kLzxFrameSize;
    c->compressed_length += s->layout_.content_end - s->layout_.content_begin;
  }
  return s;
}

void LzxSection::SetClaims(std::vector<ByteRange> ranges) {
  std::lock_guard<std::mutex> lock(mutex_);
  plan_ = PlanSection(layout_, std::move(ranges));
  chunks_.assign(plan_.chunks.size(), ChunkState{});
  // Batches of about batch_target bytes of the section.
  for (size_t k = 0; k < chunks_.size(); ++k) {
    const LzxChunk& chunk = plan_.chunks[k];
    // A new batch begins once it would span more than batch_target from its first chunk's start.
    // With a target of 0x40000 and chunks [0, 0x20000) and [0x20000, 0x48000), 0x48000 - 0 exceeds
    // 0x40000, so the second chunk starts batch 1. A single chunk larger than the target still
    // forms a batch of its own.
    if (batches_.empty() || chunk.end - plan_.chunks[batches_.back().first].begin > options_.batch_target)
      batches_.push_back(Batch{k, k});
    batches_.back().end = k + 1;
    chunks_[k].batch = batches_.size() - 1;
    // Starting at the chunk's begin makes a reader of its first byte wait.
    chunks_[k].resolved = chunk.begin;
  }
  // Made last: Look treats a null store as claims not yet set.
  store_ = std::make_unique<DecodedStore>(plan_.claimed, options_.memory_budget, std::move(options_.make_spill),
                                          options_.counters);
}

size_t LzxSection::DecoderThreads() const {
  // For example, a 64 KB window gives 4 MB / (64 KB + 96 KB) = 25, which is clamped to 16. A 2 MB
  // window gives 1.
  const uint64_t by_memory = std::clamp<uint64_t>(kWindowBudget / (layout_.window + kDecoderOverhead), 1, kMaxDecoders);
  const uint64_t n = std::min<uint64_t>({options_.decoders, by_memory, batches_.size()});
  // One decoder is the reader's own: a thread would only take turns with it.
  return n > 1 ? static_cast<size_t>(n) : 0;
}

void LzxSection::StartDecoders() {
  // Set before any thread exists, so a failed reserve or thread start is not retried on later
  // reads.
  started_ = true;
  const size_t n = DecoderThreads();
  try {
    threads_.reserve(n);
  } catch (const std::bad_alloc&) {
    return;  // no threads: the reader decodes
  }
  for (size_t i = 0; i < n; ++i) {
    // Counted before the thread starts. The caller holds mutex_, so the new thread cannot take a
    // batch or decrement `running_` until Look releases it.
    ++running_;
    std::unique_ptr<DecoderThread> t = DecoderThread::Start([this] { DecoderLoop(); });
    if (t == nullptr) {
      --running_;  // fewer decoders do the work
      break;
    }
    threads_.push_back(std::move(t));
  }
}

// The threads are swapped out under the lock but joined without it, since each thread needs mutex_
// to see `stop_` and leave DecoderLoop.
void LzxSection::StopDecoders() {
  std::vector<std::unique_ptr<DecoderThread>> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    threads.swap(threads_);
  }
  changed_.notify_all();
  threads.clear();  // joins them
}

// The batch of the chunk a reader waits for goes first. Otherwise the lowest waiting batch is
// taken, and `next_batch_` only moves forward past batches no longer waiting.
long LzxSection::TakeBatch() {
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

std::unique_ptr<LzxDecoder> LzxSection::NewDecoder() const noexcept {
  try {
    // Allocation failure is reported as a null decoder instead of an exception.
    return std::make_unique<LzxDecoder>(source_, layout_, options_.counters);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Each thread owns its decoder and scratch buffer. Without either, it exits at once, and mutex_ is
// held only while taking a batch.
void LzxSection::DecoderLoop() noexcept {
  std::unique_ptr<LzxDecoder> decoder = NewDecoder();
  std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[kScratchSize]);
  std::unique_lock<std::mutex> lock(mutex_);
  while (decoder != nullptr && scratch != nullptr && !stop_) {
    const long b = TakeBatch();
    if (b < 0) break;
    lock.unlock();
    RunBatch(static_cast<size_t>(b), decoder.get(), scratch.get());
    lock.lock();
  }
  // A reader blocked on a waiting batch re-checks `running_` and decodes the batch itself once no
  // thread is left.
  --running_;
  changed_.notify_all();
}

void LzxSection::RunBatch(size_t index, LzxDecoder* decoder, uint8_t* scratch) noexcept {
  for (size_t k = batches_[index].first; k < batches_[index].end; ++k) RunChunk(k, decoder, scratch);
  std::lock_guard<std::mutex> lock(mutex_);
  // A batch is marked done only after all its chunks, under mutex_, which is what DecodeOnCaller
  // checks.
  batches_[index].state = Batch::kDone;
}

void LzxSection::RunChunk(size_t index, LzxDecoder* decoder, uint8_t* scratch) noexcept {
  bool out_of_memory = false;
  try {
    Sink sink(this, index);
    DecodeChunk(layout_, plan_.chunks[index], decoder, scratch, kScratchSize, &sink);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ChunkState& c = chunks_[index];
  // The rest of a chunk whose decoding ran out of memory cannot be had.
  if (out_of_memory) c.failed_from = c.resolved;
  // Set to the chunk's end in every case, so readers waiting anywhere in the chunk wake even when
  // DecodeChunk stopped early or had nothing to do.
  c.resolved = plan_.chunks[index].end;
  changed_.notify_all();
}

long LzxSection::ChunkHolding(uint64_t offset) const {
  auto it = RangeHolding(plan_.chunks, offset);
  return it == plan_.chunks.end() ? -1 : static_cast<long>(it - plan_.chunks.begin());
}

bool LzxSection::DecodeOnCaller(size_t batch, std::unique_lock<std::mutex>* lock, std::string* error) {
  // Marked taken under mutex_ so no thread takes the batch. It is then decoded without mutex_, but
  // under caller_mutex_, which lets readers share the one caller decoder one at a time.
  batches_[batch].state = Batch::kTaken;
  lock->unlock();
  {
    std::lock_guard<std::mutex> caller(caller_mutex_);
    if (caller_decoder_ == nullptr) caller_decoder_ = NewDecoder();
    if (caller_scratch_ == nullptr) caller_scratch_.reset(new (std::nothrow) uint8_t[kScratchSize]);
    if (caller_decoder_ != nullptr && caller_scratch_ != nullptr)
      RunBatch(batch, caller_decoder_.get(), caller_scratch_.get());
  }
  lock->lock();
  if (batches_[batch].state != Batch::kDone) {
    // Without a decoder or scratch buffer RunBatch never ran, so the batch is put back for a later
    // call to try.
    batches_[batch].state = Batch::kWaiting;
    *error = "section 1: out of memory for a decoder";
    return false;
  }
  return true;
}

bool LzxSection::Look(uint64_t at, uint64_t end, Span* span, std::string* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (store_ == nullptr) {
    *error = "section 1: read before the claims were set";
    return false;
  }
  if (!started_ && !stop_) StartDecoders();
  auto unreachable = RangeHolding(plan_.unreachable, at);
  if (unreachable != plan_.unreachable.end()) {
    *error = unreachable->error;
    return false;
  }
  const long k = ChunkHolding(at);
  const uint64_t claimed_end = store_->ClaimedEnd(at);
  if (k < 0 || claimed_end == at) {
    *error = "section 1 offset " + Hex(at) + ": claimed by no stream";
    return false;
  }
  ChunkState& c = chunks_[static_cast<size_t>(k)];
  // A reader decodes the batch itself only when the batch is still waiting and no thread is left
  // to take it. Otherwise it records what it wants so that Deliver can wake it just once its bytes
  // arrive.
  while (c.resolved <= at) {
    if (batches_[c.batch].state == Batch::kWaiting && running_ == 0) {
      if (!DecodeOnCaller(c.batch, &lock, error)) return false;
      continue;
    }
    wanted_ = static_cast<size_t>(k);
    wanted_at_ = at;
    ++waiters_;
    changed_.wait(lock);
    --waiters_;
  }
  auto lost = RangeHolding(c.lost, at);
  if (lost != c.lost.end()) {
    *error = lost->error;
    return false;
  }
  if (at >= c.failed_from) {
    *error = "section 1 offset " + Hex(at) + ": out of memory while decoding";
    return false;
  }
  // The span stops at the first of these: the request's end, the bytes resolved so far, the
  // claimed range's end, the out-of-memory point, or the next lost range.
  span->end = std::min({end, c.resolved, claimed_end, c.failed_from, NextRangeBegin(c.lost, at, end)});
  auto unkept = RangeHolding(c.unkept, at);
  span->kind = unkept != c.unkept.end() ? Span::kUnkept : Span::kStored;
  // Inside an unkept range the span ends with that range. Otherwise it stops where the next unkept
  // range begins, so each span is entirely stored or entirely unkept.
  span->end = unkept != c.unkept.end() ? std::min(span->end, unkept->end) : NextRangeBegin(c.unkept, at, span->end);
  return true;
}

bool LzxSection::DecodeAgain(uint64_t at, uint8_t* out, size_t n, size_t* written, std::string* error) {
  std::lock_guard<std::mutex> caller(caller_mutex_);
  *written = 0;
  if (caller_decoder_ == nullptr) caller_decoder_ = NewDecoder();
  if (caller_decoder_ == nullptr) {
    *error = "section 1: out of memory for a decoder";
    return false;
  }
  LzxDecoder& d = *caller_decoder_;
  // From the start point before `at` (the chunk's start at the lowest),
  // unless the decoder already stands between that point and `at`.
  const LzxChunk& chunk = plan_.chunks[static_cast<size_t>(ChunkHolding(at))];
  const uint64_t start = layout_.LastStartAtOrBelow(at);
  const uint64_t from = start == LzxLayout::kNone ? chunk.begin : std::max(start, chunk.begin);
  // The decoder is reused when it stands between `from` and `at`. For example, with `from` at
  // 0x20000 and `at` at 0x35000, a decoder at 0x30000 decodes forward, while one at 0x10000 or
  // past 0x35000 starts afresh at 0x20000.
  if ((!d.alive() || d.position() > at || d.position() < from) && !d.StartAfresh(from, at, error)) return false;
  return d.Decode(at, out, n, written, error);
}

bool LzxSection::Read(uint64_t offset, void* buf, size_t len, size_t* delivered, std::string* error) {
  *delivered = 0;
  // An offset equal to the length passes here, and it succeeds only when `len` is 0.
  if (offset > layout_.length) {
    *error = "section 1 offset " + Hex(offset) + " beyond its length " + Hex(layout_.length);
    return false;
  }
  // The request is clamped to the section. For example, with a length of 0x1000, an offset of
  // 0xF00 and a `len` of 0x200, 0x100 bytes are copied and the call then fails with the error
  // below.
  const uint64_t end = offset + std::min<uint64_t>(len, layout_.length - offset);
  uint8_t* out = static_cast<uint8_t*>(buf);
  for (uint64_t at = offset; at < end;) {
    Span span;
    if (!Look(at, end, &span, error)) return false;
    const size_t n = static_cast<size_t>(span.end - at);
    size_t got = n;
    // Bytes the store did not keep, or cannot give back, are decoded again.
    if ((span.kind == Span::kUnkept || !store_->Get(at, out, n)) && !DecodeAgain(at, out, n, &got, error)) {
      *delivered += got;
      return false;
    }
    *delivered += n;
    out += n;
    at += n;
  }
  if (end - offset < len) {
    *error = "section 1 ends at " + Hex(layout_.length) + ", before the end of the data asked for";
    return false;
  }
  return true;
}

}  // namespace chm
