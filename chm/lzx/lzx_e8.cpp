// The E8 translation undone (see lzx_e8.h). The operand is read as a signed
// 32-bit value: one in [-position, file_size) was made from a relative
// operand and is put back; any other was left as it was by the encoder.
#include "chm/lzx/lzx_e8.h"

#include <cstring>

namespace lzx {

void UndoE8(uint8_t* frame, size_t n, uint32_t position, int32_t file_size) {
  if (n <= 10) return;
  uint8_t* p = frame;
  uint8_t* const end = frame + n - 10;
  int64_t pos = position;
  while (p < end) {
    uint8_t* e8 = static_cast<uint8_t*>(std::memchr(p, 0xE8, static_cast<size_t>(end - p)));
    if (e8 == nullptr) break;
    pos += e8 - p;
    const int32_t abs = static_cast<int32_t>(uint32_t{e8[1]} | uint32_t{e8[2]} << 8 | uint32_t{e8[3]} << 16 |
                                             uint32_t{e8[4]} << 24);
    if (abs >= -pos && abs < file_size) {
      const uint32_t rel = static_cast<uint32_t>(abs >= 0 ? abs - pos : abs + int64_t{file_size});
      e8[1] = static_cast<uint8_t>(rel);
      e8[2] = static_cast<uint8_t>(rel >> 8);
      e8[3] = static_cast<uint8_t>(rel >> 16);
      e8[4] = static_cast<uint8_t>(rel >> 24);
    }
    p = e8 + 5;
    pos += 5;
  }
}

}  // namespace lzx
