// UTF-8 to UTF-16 for the names in a compiled-help directory. Names are
// stored as UTF-8 (RFC 3629); the storage reports UTF-16 names, as the
// platform does. Bytes that do not form a valid UTF-8 sequence become
// U+FFFD, one replacement for each maximal ill-formed subpart, as the
// Unicode Standard (chapter 3, "U+FFFD Substitution of Maximal Subparts")
// recommends.
#pragma once

#include <string>
#include <string_view>

namespace chm {

std::u16string Utf8ToUtf16(std::string_view bytes);

}  // namespace chm
