// The constants of the LZX format: frames, block types, the alphabets and
// the position slots that match offsets are coded in.
#pragma once

#include <array>
#include <cstdint>

namespace lzx {

constexpr uint32_t kFrameSize = 0x8000;
constexpr unsigned kMinWindowBits = 15, kMaxWindowBits = 21;

enum BlockType : uint32_t { kVerbatim = 1, kAligned = 2, kUncompressed = 3 };

constexpr unsigned kLiterals = 256;
constexpr unsigned kMinMatch = 2;
constexpr unsigned kLengthHeaderMax = 7;  // a length header of 7 continues in the length tree
constexpr unsigned kLengthSymbols = 249;  // read for the length tree
constexpr unsigned kMaxMatch = kMinMatch + kLengthHeaderMax + kLengthSymbols;  // symbol 249 included: 258
constexpr unsigned kPretreeSymbols = 20;
constexpr unsigned kAlignedSymbols = 8;
// A run in the code lengths may write up to this many lengths past the
// alphabet's end; they count as codes of the tree.
constexpr unsigned kLengthOverrun = 51;

// Position slots per window size, 2^15 .. 2^21.
constexpr unsigned PositionSlots(unsigned window_bits) {
  return window_bits == 21 ? 50 : window_bits == 20 ? 42 : 2 * window_bits;
}
constexpr unsigned kMaxSlots = 64;  // the main tree's overrun reaches slot 56
constexpr unsigned kMainSymbolsMax = kLiterals + 8 * 50 + kLengthOverrun + 1;

// Extra bits of each slot: 0 for the first four, then growing by one every
// two slots up to 17.
constexpr std::array<uint8_t, kMaxSlots> MakeExtraBits() {
  std::array<uint8_t, kMaxSlots> e{};
  for (unsigned i = 4; i < kMaxSlots; ++i) e[i] = static_cast<uint8_t>(i / 2 - 1 < 17 ? i / 2 - 1 : 17);
  return e;
}
constexpr std::array<uint32_t, kMaxSlots> MakePositionBase() {
  std::array<uint32_t, kMaxSlots> b{};
  const auto e = MakeExtraBits();
  for (unsigned i = 1; i < kMaxSlots; ++i) b[i] = b[i - 1] + (1u << e[i - 1]);
  return b;
}
inline constexpr std::array<uint8_t, kMaxSlots> kExtraBits = MakeExtraBits();
inline constexpr std::array<uint32_t, kMaxSlots> kPositionBase = MakePositionBase();

}  // namespace lzx
