// The bit reader of an LZX stream: 16-bit little-endian words, read most
// significant bit first, through a 64-bit buffer refilled a word at a time.
//
// It never reads past the input it is given: past the end it loads zeros.
// The stream is allowed one word of zeros past its end (an encoder may end
// its last code inside the word the decoder looks ahead into); a request
// that needs more than that is the input's end, which the checked reads
// report. The unchecked reads are for the decoder's hot loop, which runs
// them only while the input has enough bytes left for a whole symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <bit>
#include <cstring>

namespace lzx {

class BitReader {
 public:
  // Words load with an eight-byte read while this many bytes are left.
  static constexpr size_t kFastMargin = 32;

  void Start(const uint8_t* data, size_t size) {
    data_ = data;
    size_ = size;
    fast_end_ = size > kFastMargin ? size - kFastMargin : 0;
    StartBitsAt(0);
  }

  // The byte where the word holding the next bit starts.
  uint64_t word_start() const { return origin_ + (consumed() - origin_ * 8) / 16 * 2; }

  // The same input, now held at `data` without its first `shift` bytes
  // (an even number, none at or after word_start()) and with `size` bytes
  // in all, more at the end than before: for a caller that reads the input
  // piece by piece. The words buffered are loaded again, since those past
  // the old end were loaded as zeros.
  void Rebase(const uint8_t* data, size_t size, uint64_t shift) {
    const uint64_t word = word_start();
    const unsigned taken = static_cast<unsigned>((consumed() - origin_ * 8) % 16);
    data_ = data;
    size_ = size;
    fast_end_ = size > kFastMargin ? size - kFastMargin : 0;
    // Only the parity of where words started matters from here on.
    origin_ = origin_ >= shift ? origin_ - shift : origin_ % 2;
    buf_ = 0;
    bits_ = 0;
    // (Inside an uncompressed block the words are not read: the decoder
    // starts them afresh after it.)
    pos_ = word >= shift ? word - shift : 0;
    if (word < shift) return;
    Refill();
    Skip(taken);
  }

  // Bits come from whole words from byte `pos` on, with nothing buffered.
  void StartBitsAt(uint64_t pos) {
    pos_ = pos;
    origin_ = pos;
    buf_ = 0;
    bits_ = 0;
  }

  // Bits taken so far, counted from the start of the input.
  uint64_t consumed() const { return pos_ * 8 - bits_; }
  // Input bytes left before the hot loop must stop reading unchecked.
  uint64_t fast_bytes_left() const { return pos_ < fast_end_ ? fast_end_ - pos_ : 0; }
  // Whether the hot loop may read a whole symbol unchecked: one takes at
  // most 49 bits, loaded by at most three refills of eight bytes, and the
  // margin holds them all.
  bool InFast() const { return pos_ < fast_end_; }

  // Whether `n` more bits lie within the input and its word of zeros: the
  // words that hold them, counted from where bits started, fit.
  bool Has(unsigned n) const {
    const uint64_t need = consumed() + n - origin_ * 8;
    const uint64_t words_end = origin_ + (need + 15) / 16 * 2;
    return words_end <= size_ + 2;
  }

  // At least 49 bits in the buffer afterwards.
  void Refill() {
    if (bits_ > 48) return;
    if (pos_ + 8 <= size_) {
      uint64_t v;
      std::memcpy(&v, data_ + pos_, 8);
      v = ToLittleEndian(v);
      // Four words w0..w3 in memory order become w0 w1 w2 w3 from the top.
      v = (v << 32) | (v >> 32);
      v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
      const unsigned words = (64 - bits_) >> 4;
      v &= ~uint64_t{0} << (64 - 16 * words);
      buf_ |= v >> bits_;
      bits_ += 16 * words;
      pos_ += 2 * words;
      return;
    }
    while (bits_ <= 48) {
      const uint64_t word = uint64_t{ByteAt(pos_)} | uint64_t{ByteAt(pos_ + 1)} << 8;
      buf_ |= word << (48 - bits_);
      bits_ += 16;
      pos_ += 2;
    }
  }

  // The next n (1..32) bits, not taken; needs n buffered.
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(buf_ >> (64 - n)); }
  uint64_t buffer() const { return buf_; }
  unsigned buffered() const { return bits_; }
  void Skip(unsigned n) {
    buf_ <<= n;
    bits_ -= n;
  }
  // n (0..17) bits, unchecked; needs n buffered.
  uint32_t Take(unsigned n) {
    if (n == 0) return 0;
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // n (0..32) bits with the refill and the end checked; false past the end.
  bool Read(unsigned n, uint32_t* v) {
    if (!Has(n)) return false;
    *v = 0;
    if (n > 16) {
      Refill();
      *v = Take(16) << (n - 16);
      n -= 16;
    }
    Refill();
    *v |= Take(n);
    return true;
  }

  // Goes on to the next 16-bit boundary, as a frame's end does; false when
  // that boundary lies past the end.
  bool AlignToWord() {
    const uint64_t c = consumed() - origin_ * 8;
    if (c % 16 == 0) return true;
    if (!Has(16)) return false;
    Refill();
    Skip(static_cast<unsigned>(16 - c % 16));
    return true;
  }

  // Byte mode, for an uncompressed block: the byte position after the
  // padding that ends the bits (1 to 16 bits, to the next word boundary).
  bool EnterBytes(uint64_t* pos) {
    const uint64_t c = consumed() - origin_ * 8;
    if (c % 16 == 0 && !Has(16)) return false;
    *pos = origin_ + (c % 16 == 0 ? c / 8 + 2 : (c + 15) / 16 * 2);
    return true;
  }
  // Copies n raw bytes from byte position *pos; false when they run past
  // the input and its two bytes of zeros (what fits is still copied).
  bool CopyBytes(uint64_t* pos, uint8_t* out, size_t n) const {
    const uint64_t p = *pos;
    const uint64_t real = p < size_ ? std::min<uint64_t>(n, size_ - p) : 0;
    if (real > 0) std::memcpy(out, data_ + p, real);
    const uint64_t limit = size_ + 2;
    const uint64_t total = p + n <= limit ? n : (p < limit ? limit - p : 0);
    if (total > real) std::memset(out + real, 0, total - real);
    *pos = p + total;
    return total == n;
  }
  bool HasBytes(uint64_t pos, uint64_t n) const { return pos + n <= size_ + 2; }

 private:
  static uint64_t ToLittleEndian(uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(v);
    return v;
  }
  uint8_t ByteAt(uint64_t p) const { return p < size_ ? data_[p] : 0; }

  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t fast_end_ = 0;
  uint64_t pos_ = 0;     // the next byte to load
  uint64_t origin_ = 0;  // where words started
  uint64_t buf_ = 0;     // buffered bits, the next at the top
  unsigned bits_ = 0;
};

}  // namespace lzx
