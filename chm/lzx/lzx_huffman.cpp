// Building the two-level decoding table of a canonical Huffman code (see
// lzx_huffman.h). Codes are assigned shortest first, and in symbol order
// within a length, as LZX's encoder assigns them.
#include "chm/lzx/lzx_huffman.h"

#include <algorithm>
#include <new>

namespace lzx {

bool HuffmanTable::Init(unsigned symbols, unsigned table_bits, bool literal_pairs) {
  symbols_ = symbols;
  bits_ = table_bits;
  // Each second-level table serves at least two codes and has at most
  // 2^(16 - table_bits) entries.
  capacity_ = (size_t{1} << table_bits) + (symbols / 2 + 1) * (size_t{1} << (kMaxCodeLength - table_bits));
  table_.reset(new (std::nothrow) uint32_t[capacity_]);
  if (literal_pairs) single_.reset(new (std::nothrow) uint32_t[size_t{1} << table_bits]);
  return table_ != nullptr && (!literal_pairs || single_ != nullptr);
}

// Two literals decoded in one look-up: where a literal's code leaves room
// in the first level for the whole code of another literal. The entries of
// a code of length l are 2^(bits - l) in a row; the k-th of them holds, in
// the bits after the code, k followed by zeros, the second code's index.
void HuffmanTable::PairLiterals() {
  const size_t n = size_t{1} << bits_;
  std::copy(&table_[0], &table_[0] + n, &single_[0]);
  for (size_t i = 0; i < n;) {
    const uint32_t first = single_[i];
    const uint32_t len1 = first & 0xFF;
    if ((first & kLink) || (first >> 16) >= 256 || len1 >= bits_) {
      i += (first & kLink) ? 1 : size_t{1} << (bits_ - len1);
      continue;
    }
    const size_t span = size_t{1} << (bits_ - len1);
    for (size_t k = 0; k < span; ++k) {
      const uint32_t second = single_[k << len1];
      const bool pair = !(second & kLink) && (second >> 16) < 256 && len1 + (second & 0xFF) <= bits_;
      table_[i + k] = pair ? (first >> 16) << 16 | (second >> 16) << 24 | kPair | len1 << 8 | (len1 + (second & 0xFF))
                           : first;
    }
    i += span;
  }
}

bool HuffmanTable::Build(const uint8_t* lengths, unsigned fill_bits) {
  // Step 1. Count the codes of each length and check that they fill the
  // code space exactly, or that the short ones do.
  unsigned count[kMaxCodeLength + 1] = {};
  for (unsigned s = 0; s < symbols_; ++s)
    if (lengths[s] >= 1 && lengths[s] <= kMaxCodeLength) ++count[lengths[s]];
  constexpr uint32_t kFull = uint32_t{1} << kMaxCodeLength;
  uint32_t space = 0;
  unsigned max_length = kMaxCodeLength;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    space += count[len] << (kMaxCodeLength - len);
    if (len == fill_bits && space >= kFull) {
      max_length = len;
      break;
    }
  }
  if (space != kFull) return false;
  for (unsigned len = max_length + 1; len <= kMaxCodeLength; ++len) count[len] = 0;

  // Step 2. The first code of each length, and the symbols sorted by code.
  uint32_t next_code[kMaxCodeLength + 2] = {};
  unsigned offset[kMaxCodeLength + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    next_code[len + 1] = (next_code[len] + count[len]) << 1;
    offset[len + 1] = offset[len] + count[len];
  }
  uint16_t sorted[1024];
  if (symbols_ > 1024) return false;
  for (unsigned s = 0; s < symbols_; ++s)
    if (lengths[s] >= 1 && lengths[s] <= max_length) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);

  // Step 3. Fill the table in code order: short codes directly, long ones
  // through the second-level table of their prefix, made when its first
  // (shortest) code comes; the last code of a prefix is its longest.
  const unsigned b = bits_;
  size_t used = size_t{1} << b;
  uint32_t code = 0;
  unsigned idx = 0;
  uint32_t link_prefix = ~0u;
  unsigned link_bits = 0;
  size_t link_start = 0;
  for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
    for (unsigned k = 0; k < count[len]; ++k, ++idx, ++code) {
      const uint32_t sym = sorted[idx];
      if (len <= b) {
        const uint32_t first = code << (b - len), n = 1u << (b - len);
        std::fill(&table_[first], &table_[first] + n, sym << 16 | len);
        continue;
      }
      const uint32_t prefix = code >> (len - b);
      if (prefix != link_prefix) {
        // The longest code under this prefix sets the table's size: the
        // prefix's codes end where the prefix's space is full.
        unsigned longest = len;
        uint32_t fill = 0;
        for (unsigned l2 = len, c2 = code; l2 <= kMaxCodeLength; ++l2, c2 <<= 1) {
          unsigned left = l2 == len ? count[len] - k : count[l2];
          while (left > 0 && (c2 >> (l2 - b)) == prefix) {
            fill += 1u << (kMaxCodeLength - l2);
            longest = l2;
            ++c2;
            --left;
          }
          if (fill == (1u << (kMaxCodeLength - b))) break;
        }
        link_prefix = prefix;
        link_bits = longest - b;
        link_start = used;
        used += size_t{1} << link_bits;
        if (used > capacity_) return false;
        table_[prefix] = static_cast<uint32_t>(link_start) << 16 | kLink | link_bits;
      }
      const unsigned rest = len - b;
      const uint32_t first = (code & ((1u << rest) - 1)) << (link_bits - rest), n = 1u << (link_bits - rest);
      std::fill(&table_[link_start + first], &table_[link_start + first] + n, sym << 16 | len);
    }
    code <<= 1;
  }
  if (single_ != nullptr) PairLiterals();
  return true;
}

}  // namespace lzx
