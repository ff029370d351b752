// Texts for sector numbers in messages.
#include "compound/cfb_format.h"

#include <cstdio>

namespace compound::cfb {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string SectorText(uint32_t sector) {
  switch (sector) {
    case kDifSect: return "DIFSECT";
    case kFatSect: return "FATSECT";
    case kEndOfChain: return "ENDOFCHAIN";
    case kFreeSect: return "FREESECT";
    default: return Hex(sector);
  }
}

}  // namespace compound::cfb
