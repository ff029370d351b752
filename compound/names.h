// The compound file's comparison of element names.
#pragma once

#include <string>

namespace compound {

// The format's comparison of element names, for finding an element by name:
// equal lengths, and equal after upper-casing each UTF-16 unit by the simple
// Unicode upper-case mapping.
bool NamesEqual(const std::u16string& a, const std::u16string& b);

}  // namespace compound
