// The symbols of a verbatim or aligned block (see lzx_decoder.h): literals,
// and matches of a length and an offset, the offset either one of the three
// repeated offsets or a position slot with extra bits (in an aligned block
// their low three through the aligned tree).
//
// The hot loop runs unchecked while the input has room for a whole symbol
// and the run has room for the longest match; near either end the checked
// loop takes over, which checks every read and every match's end.
#include <algorithm>
#include <cstring>

#include "chm/lzx/lzx_decoder.h"

namespace lzx {
namespace {

// Copies a match of `n` bytes from `distance` back. Non-overlapping pieces
// go sixteen or eight bytes at a time and may write up to fifteen bytes
// past the end.
inline void CopyMatch(uint8_t* dst, uint32_t distance, unsigned n) {
  const uint8_t* src = dst - distance;
  if (distance >= 16) {
    uint8_t* const end = dst + n;
    do {
      uint8_t v[16];
      std::memcpy(v, src, 16);
      std::memcpy(dst, v, 16);
      src += 16;
      dst += 16;
    } while (dst < end);
  } else if (distance >= 8) {
    uint8_t* const end = dst + n;
    do {
      uint64_t v;
      std::memcpy(&v, src, 8);
      std::memcpy(dst, &v, 8);
      src += 8;
      dst += 8;
    } while (dst < end);
  } else if (distance == 1) {
    std::memset(dst, *src, n);
  } else {
    for (unsigned i = 0; i < n; ++i) dst[i] = src[i];
  }
}

}  // namespace

Status Decoder::DecodeRun(size_t run_end) {
  // Unchecked while the longest match fits in the run; the unchecked loop
  // also stops where the input no longer holds a whole symbol's bits
  // (BitReader::InFast), and the checked one goes on from there.
  const size_t fast_end = run_end > kMaxMatch + 8 ? run_end - kMaxMatch - 8 : 0;
  if (op_ < fast_end && in_.InFast()) {
    const Status s = DecodeSymbols<false>(fast_end);
    if (s != Status::kOk) return s;
  }
  return DecodeSymbols<true>(run_end);
}

// Where a match's offset points, in bytes back from the next byte, judged
// as the position in a circular window of one window's size would be: an
// offset within the window and the bytes decoded since the start is the
// distance back; an offset of 0 reads the byte a whole window back, as does
// the window's size; an offset past the window wraps round it once more.
Status Decoder::ResolveOffset(uint32_t offset, uint32_t* distance) const {
  const uint64_t now = produced_ + (op_ - frame_begin_);
  const uint64_t frame_start = produced_;
  const uint64_t wp = now % window_;
  if (offset == 0) {
    if (now < window_) return Status::kUndefinedBytes;
    *distance = window_;
    return Status::kOk;
  }
  if (offset <= window_) {
    if (offset > now) return Status::kBadOffset;
    *distance = offset;
    return Status::kOk;
  }
  if (offset > frame_start || offset - wp > window_) return Status::kBadOffset;
  *distance = offset - window_;
  return Status::kOk;
}

template <bool kChecked>
Status Decoder::DecodeSymbols(size_t run_end) {
  uint8_t* const out = out_.get();
  const bool aligned = block_type_ == kAligned;
  const HuffmanTable::View main_tree{main_tree_.view().table, kMainTableBits},
      length_tree = length_tree_.view(), aligned_tree = aligned_tree_.view();
  const bool no_length_tree = length_tree_empty_;
  const uint32_t window = window_;
  BitReader in = in_;
  size_t op = op_;
  uint32_t r0 = r0_, r1 = r1_, r2 = r2_;
  Status status = Status::kOk;
  while (op < run_end) {
    if constexpr (kChecked) {
      if (!in.Has(16)) {
        status = Status::kInputEnd;
        break;
      }
    } else {
      if (!in.InFast()) break;
    }
    in.Refill();
    unsigned sym;
    if constexpr (kChecked) {
      sym = main_tree.Decode(&in);
      if (sym < kLiterals) {
        out[op++] = static_cast<uint8_t>(sym);
        continue;
      }
    } else {
      // Literals come in runs, often two to a look-up.
      bool literals_only = true;
      do {
        uint32_t e = main_tree.table[in.Peek(main_tree.bits)];
        if (e & HuffmanTable::kPair) {
          out[op] = static_cast<uint8_t>(e >> 16);
          out[op + 1] = static_cast<uint8_t>(e >> 24);
          op += 2;
          in.Skip(e & 0x1F);
        } else {
          if (e & HuffmanTable::kLink) e = main_tree.Second(in, e);
          in.Skip(e & 0xFF);
          sym = e >> 16;
          if (sym >= kLiterals) {
            literals_only = false;
            break;
          }
          out[op++] = static_cast<uint8_t>(sym);
        }
        if (in.buffered() < kMaxCodeLength) {
          if (!in.InFast()) break;
          in.Refill();
        }
      } while (op < run_end);
      if (literals_only) continue;
      in.Refill();
    }
    const unsigned m = sym - kLiterals;
    unsigned length = m & kLengthHeaderMax;
    if (length == kLengthHeaderMax) {
      if (no_length_tree) {
        status = Status::kNoLengthTree;
        break;
      }
      if constexpr (kChecked) {
        if (!in.Has(16)) {
          status = Status::kInputEnd;
          break;
        }
      }
      length += length_tree.Decode(&in);
    }
    length += kMinMatch;
    const unsigned slot = m >> 3;
    uint32_t offset;
    if (slot == 0) {
      offset = r0;
    } else if (slot == 1) {
      offset = r1;
      r1 = r0;
      r0 = offset;
    } else if (slot == 2) {
      offset = r2;
      r2 = r0;
      r0 = offset;
    } else {
      const unsigned extra = kExtraBits[slot];
      offset = kPositionBase[slot] - 2;
      in.Refill();
      if (extra >= 3 && aligned) {
        if constexpr (kChecked) {
          if (!in.Has(extra - 3)) {
            status = Status::kInputEnd;
            break;
          }
        }
        offset += in.Take(extra - 3) << 3;
        if constexpr (kChecked) {
          if (!in.Has(16)) {
            status = Status::kInputEnd;
            break;
          }
        }
        offset += aligned_tree.Decode(&in);
      } else if (extra > 0) {
        if constexpr (kChecked) {
          if (!in.Has(extra)) {
            status = Status::kInputEnd;
            break;
          }
        }
        offset += in.Take(extra);
      }
      r2 = r1;
      r1 = r0;
      r0 = offset;
    }
    if constexpr (kChecked) {
      if (op + length > run_end) {
        status = Status::kMatchOverrun;
        break;
      }
    }
    uint32_t distance = offset;
    if (offset - 1 >= op || offset > window) {
      op_ = op;
      status = ResolveOffset(offset, &distance);
      if (status != Status::kOk) break;
    }
    CopyMatch(out + op, distance, length);
    op += length;
  }
  in_ = in;
  op_ = op;
  r0_ = r0;
  r1_ = r1;
  r2_ = r2;
  return status;
}

template Status Decoder::DecodeSymbols<false>(size_t);
template Status Decoder::DecodeSymbols<true>(size_t);

}  // namespace lzx
