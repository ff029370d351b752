// Reading a block's header (see lzx_decoder.h): its type and length, then
// for a verbatim or aligned block its trees' code lengths, for an
// uncompressed one the three repeated offsets.
//
// Code lengths are sent as changes to the block before's (all 0 after a
// reset), through a pretree of 20 symbols: 0-16 a change (mod 17), 17 and
// 18 runs of zeros, 19 a short run of one change. A run may go past the
// alphabet's end; what it writes there counts in the main tree, and for the
// length tree up to its 250th symbol.
#include <cstring>

#include "chm/lzx/lzx_decoder.h"

namespace lzx {
namespace {

// Codes of up to so many bits that fill a tree's code space leave its
// longer codes unread (lzx_huffman.h).
constexpr unsigned kPretreeFillBits = 6, kAlignedFillBits = 7, kMainFillBits = 12, kLengthFillBits = 12;

}  // namespace

Status Decoder::ReadLengths(uint8_t* lengths, unsigned first, unsigned last) {
  for (unsigned i = 0; i < kPretreeSymbols; ++i) {
    uint32_t v;
    if (!in_.Read(4, &v)) return Status::kInputEnd;
    pretree_lengths_[i] = static_cast<uint8_t>(v);
  }
  if (!pretree_.Build(pretree_lengths_, kPretreeFillBits)) return Status::kBadTree;
  // Each length takes at most five bytes of input (two pretree codes and a
  // bit, or a code and five bits): far enough from the end, the reads go
  // unchecked.
  BitReader in = in_;
  const HuffmanTable::View pretree = pretree_.view();
  const bool checked = in.fast_bytes_left() / 6 < last - first + 8;
  auto read = [&](unsigned n, uint32_t* v) {
    if (checked && !in.Has(n)) return false;
    in.Refill();
    *v = in.Take(n);
    return true;
  };
  auto next_symbol = [&](unsigned* z) {
    if (checked && !in.Has(16)) return false;
    in.Refill();
    *z = pretree.Decode(&in);
    return true;
  };
  auto changed = [](uint8_t old, unsigned z) {
    const int v = int{old} - static_cast<int>(z);
    return static_cast<uint8_t>(v < 0 ? v + 17 : v);
  };
  for (unsigned x = first; x < last;) {
    unsigned z;
    uint32_t run;
    if (!next_symbol(&z)) return Status::kInputEnd;
    if (z == 17 || z == 18) {
      if (!read(z == 17 ? 4 : 5, &run)) return Status::kInputEnd;
      run += z == 17 ? 4 : 20;
      std::memset(lengths + x, 0, run);
      x += run;
    } else if (z == 19) {
      if (!read(1, &run)) return Status::kInputEnd;
      run += 4;
      if (!next_symbol(&z)) return Status::kInputEnd;
      std::memset(lengths + x, changed(lengths[x], z), run);
      x += run;
    } else {
      lengths[x] = changed(lengths[x], z);
      ++x;
    }
  }
  in_ = in;
  return Status::kOk;
}

Status Decoder::ReadBlockHeader() {
  // After an uncompressed block, bits go on past its padding byte, if odd.
  if (in_bytes_) {
    if (block_type_ == kUncompressed && (block_length_ & 1)) {
      if (!in_.HasBytes(byte_pos_, 1)) return Status::kInputEnd;
      ++byte_pos_;
    }
    in_.StartBitsAt(byte_pos_);
    in_bytes_ = false;
  }
  uint32_t type, hi, lo;
  if (!in_.Read(3, &type) || !in_.Read(16, &hi) || !in_.Read(8, &lo)) return Status::kInputEnd;
  block_type_ = type;
  block_length_ = block_remaining_ = hi << 8 | lo;
  switch (type) {
    case kAligned:
      for (unsigned i = 0; i < kAlignedSymbols; ++i) {
        uint32_t v;
        if (!in_.Read(3, &v)) return Status::kInputEnd;
        aligned_lengths_[i] = static_cast<uint8_t>(v);
      }
      if (!aligned_tree_.Build(aligned_lengths_, kAlignedFillBits)) return Status::kBadTree;
      [[fallthrough]];
    case kVerbatim: {
      uint8_t* main = main_lengths_.get();
      Status s = ReadLengths(main, 0, kLiterals);
      if (s == Status::kOk) s = ReadLengths(main, kLiterals, kLiterals + 8 * slots_);
      if (s != Status::kOk) return s;
      if (!main_tree_.Build(main, kMainFillBits)) return Status::kBadTree;
      s = ReadLengths(length_lengths_.get(), 0, kLengthSymbols);
      if (s != Status::kOk) return s;
      length_tree_empty_ = !length_tree_.Build(length_lengths_.get(), kLengthFillBits);
      if (length_tree_empty_) {
        for (unsigned i = 0; i <= kLengthSymbols; ++i)
          if (length_lengths_[i] != 0) return Status::kBadTree;
      }
      return Status::kOk;
    }
    case kUncompressed: {
      if (!in_.EnterBytes(&byte_pos_)) return Status::kInputEnd;
      in_bytes_ = true;
      uint8_t r[12];
      if (!in_.CopyBytes(&byte_pos_, r, sizeof r)) return Status::kInputEnd;
      auto le32 = [&r](int i) {
        return uint32_t{r[i]} | uint32_t{r[i + 1]} << 8 | uint32_t{r[i + 2]} << 16 | uint32_t{r[i + 3]} << 24;
      };
      r0_ = le32(0);
      r1_ = le32(4);
      r2_ = le32(8);
      return Status::kOk;
    }
    default:
      return Status::kBadBlockType;
  }
}

}  // namespace lzx
