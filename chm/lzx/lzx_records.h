// The records that libmspack's extract() reads for section 1, filled in
// from our own layout (lzx_layout.h) rather than from a header that
// libmspack's own open() would read. They point at one another, so they
// are filled in place and never copied or moved; each decoder has its own,
// so that no two threads share what libmspack is handed.
#pragma once

#include <mspack.h>

#include <string>

#include "chm/section1/lzx_layout.h"

namespace chm {

struct LzxRecords {
  LzxRecords() = default;
  LzxRecords(const LzxRecords&) = delete;
  LzxRecords& operator=(const LzxRecords&) = delete;

  mschmd_header header{};
  mschmd_file content{}, control{}, reset_table{}, span_info{};
  std::string names[4];
};

// Fills `r` for extract(): the header's file name, length and section-0
// offset, and the four section-1 system files (the span info only when
// usable). The directory fields stay empty, so its own look-up finds
// nothing.
void FillRecords(const LzxLayout& layout, LzxRecords* r);

}  // namespace chm
