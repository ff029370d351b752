// The name rules of entry_names.h. Plain functions of the name: both builds
// compile both, so that the tests check both on any machine.
#include "platform/entry_names.h"

#include <cctype>
#include <cstring>

bool DenotesNewEntryOnPosix(const char* name) {
  return std::strcmp(name, "") != 0 && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

namespace {

// Whether the first `length` characters of `name` are `word`, in any case.
bool SameLetters(const char* name, size_t length, const char* word) {
  if (length != std::strlen(word)) return false;
  for (size_t i = 0; i < length; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != word[i]) return false;
  return true;
}

}  // namespace

bool DenotesNewEntryOnWindows(const char* name) {
  if (std::strspn(name, ". ") == std::strlen(name)) return false;
  if (std::strchr(name, ':') != nullptr) return false;
  // The device name is the part before the first dot, trailing spaces dropped.
  size_t length = std::strcspn(name, ".");
  while (length > 0 && name[length - 1] == ' ') --length;
  // The console's own devices, which the platform resolves as it does CON.
  if (SameLetters(name, length, "CONIN$") || SameLetters(name, length, "CONOUT$")) return false;
  if (length != 3 && length != 4) return true;
  char base[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < length; ++i) base[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  if (length == 3)
    return std::strcmp(base, "CON") != 0 && std::strcmp(base, "PRN") != 0 && std::strcmp(base, "AUX") != 0 &&
           std::strcmp(base, "NUL") != 0;
  const bool numbered = std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0;
  return !(numbered && base[3] >= '1' && base[3] <= '9');
}
