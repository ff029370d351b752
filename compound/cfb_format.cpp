// Texts for sector numbers in messages.
#include "compound/cfb_format.h"

namespace compound::cfb {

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
