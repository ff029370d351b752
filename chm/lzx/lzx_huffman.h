// A canonical Huffman code of an LZX stream and its decoding table: the
// first `table_bits` bits of a code index the table directly; a longer code
// (up to 16 bits) goes on through a second-level table for its prefix.
//
// A code is accepted when it is complete (its lengths fill the code space
// exactly), and also when its codes of up to `fill_bits` bits alone fill
// it: the longer ones can then never be read and are ignored. That is
// where LZX decoders have drawn the line (libmspack among them, with 6
// bits for the pretree, 7 for the aligned tree and 12 for the others).
// Lengths above 16 stand for no code, like 0. The table is allocated once,
// on the heap, by Init.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "chm/lzx/lzx_bit_reader.h"

namespace lzx {

constexpr unsigned kMaxCodeLength = 16;
// The first level of the main tree's table, the one the hot loop reads
// most: a constant there, so that its shifts are too.
constexpr unsigned kMainTableBits = 11;

class HuffmanTable {
 public:
  // An entry is symbol << 16 | code length; or, for a prefix of longer
  // codes, second-level table start << 16 | kLink | its index bits; or,
  // in a table with literal pairs, two literals whose codes both fit in the
  // first level: first << 16 | second << 24 | kPair | first's length << 8 |
  // both lengths.
  static constexpr uint32_t kLink = 0x8000, kPair = 0x4000;

  // False when the memory is refused. With `literal_pairs`, symbols below
  // 256 are literals that the first level pairs up where it can.
  bool Init(unsigned symbols, unsigned table_bits, bool literal_pairs = false);
  // Builds the table from one length per symbol. False when the lengths do
  // not make a complete code (all zero included); the table is then unusable.
  bool Build(const uint8_t* lengths, unsigned fill_bits);

  // What decoding needs, to be held in locals in a hot loop (the output's
  // stores could otherwise alias the members).
  struct View {
    const uint32_t* table;
    unsigned bits;
    // Decodes one symbol; needs 16 bits buffered.
    unsigned Decode(BitReader* in) const {
      uint32_t e = table[in->Peek(bits)];
      if (e & (kLink | kPair)) {
        if (e & kPair) {
          in->Skip((e >> 8) & 0x1F);
          return (e >> 16) & 0xFF;
        }
        e = Second(*in, e);
      }
      in->Skip(e & 0xFF);
      return e >> 16;
    }
    // The entry of a link's second level.
    uint32_t Second(const BitReader& in, uint32_t link) const {
      return table[(link >> 16) + static_cast<uint32_t>((in.buffer() << bits) >> (64 - (link & 0xFF)))];
    }
  };
  View view() const { return View{table_.get(), bits_}; }
  unsigned Decode(BitReader* in) const { return view().Decode(in); }

 private:
  void PairLiterals();

  unsigned symbols_ = 0;
  unsigned bits_ = 0;
  size_t capacity_ = 0;
  std::unique_ptr<uint32_t[]> table_;
  std::unique_ptr<uint32_t[]> single_;  // the first level before pairing
};

}  // namespace lzx
