// Element name comparison: lengths first, then each UTF-16 unit upper-cased
// by the simple Unicode mapping ([MS-CFB] section 2.6.4).
#include "compound/names.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace compound {

namespace {

struct UpcaseRange {
  uint16_t first, last;
  int32_t delta;
};

constexpr UpcaseRange kUpcase[] = {
#include "compound/upcase_table.inc"
};

char16_t Upcase(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
  auto it = std::upper_bound(std::begin(kUpcase), std::end(kUpcase), c,
                             [](char16_t v, const UpcaseRange& r) { return v < r.first; });
  if (it == std::begin(kUpcase)) return c;
  --it;
  return c <= it->last ? static_cast<char16_t>(c + it->delta) : c;
}

}  // namespace

bool NamesEqual(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && Upcase(a[i]) != Upcase(b[i])) return false;
  return true;
}

}  // namespace compound
