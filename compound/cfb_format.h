// Constants and field access for the Compound File Binary format, named as
// Microsoft's published description of the format ([MS-CFB]) names them.
// Internal to the reader and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/hex_text.h"
#include "common/little_endian.h"

namespace compound::cfb {

// Sector numbers: 0 to kMaxRegSect are sectors; the rest are markers.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;  // MAXREGSECT
constexpr uint32_t kDifSect = 0xFFFFFFFC;     // DIFSECT: a sector of the DIFAT
constexpr uint32_t kFatSect = 0xFFFFFFFD;     // FATSECT: a sector of the FAT
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;  // ENDOFCHAIN
constexpr uint32_t kFreeSect = 0xFFFFFFFF;    // FREESECT: unallocated

// Directory entry ids: 0 to kMaxRegSid are entries; kNoStream means none.
constexpr uint32_t kMaxRegSid = 0xFFFFFFFA;   // MAXREGSID
constexpr uint32_t kNoStream = 0xFFFFFFFF;    // NOSTREAM

// Object types of a directory entry.
constexpr uint8_t kObjectUnknown = 0;  // unallocated
constexpr uint8_t kObjectStorage = 1;
constexpr uint8_t kObjectStream = 2;
constexpr uint8_t kObjectRoot = 5;

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;            // the header proper; version 4 pads it to a sector
constexpr size_t kHeaderDifatEntries = 109;    // DIFAT entries held in the header
constexpr size_t kDirEntrySize = 128;
constexpr uint32_t kMiniSectorShift = 6;       // mini sectors are 64 bytes
constexpr uint32_t kMiniSectorSize = 1u << kMiniSectorShift;
constexpr uint32_t kMiniStreamCutoff = 4096;   // streams below this size live in the mini stream
constexpr size_t kMaxNameBytes = 64;           // 31 UTF-16 units and the terminator

// Header field offsets.
namespace header {
constexpr size_t kMinorVersion = 24;
constexpr size_t kMajorVersion = 26;
constexpr size_t kByteOrder = 28;
constexpr size_t kSectorShift = 30;
constexpr size_t kMiniSectorShift = 32;
constexpr size_t kNumDirSectors = 40;
constexpr size_t kNumFatSectors = 44;
constexpr size_t kFirstDirSector = 48;
constexpr size_t kMiniStreamCutoff = 56;
constexpr size_t kFirstMiniFatSector = 60;
constexpr size_t kNumMiniFatSectors = 64;
constexpr size_t kFirstDifatSector = 68;
constexpr size_t kNumDifatSectors = 72;
constexpr size_t kDifat = 76;
}  // namespace header

// Directory entry field offsets.
namespace entry {
constexpr size_t kName = 0;
constexpr size_t kNameLength = 64;
constexpr size_t kObjectType = 66;
constexpr size_t kColor = 67;
constexpr size_t kLeftSibling = 68;
constexpr size_t kRightSibling = 72;
constexpr size_t kChild = 76;
constexpr size_t kClsid = 80;
constexpr size_t kStateBits = 96;
constexpr size_t kCreationTime = 100;
constexpr size_t kModifiedTime = 108;
constexpr size_t kStartSector = 116;
constexpr size_t kStreamSize = 120;
}  // namespace entry

// Fields are little-endian; messages show numbers as "0x3F".
using container::Hex;
using container::Le16;
using container::Le32;
using container::Le64;

// "0x3F", or the marker's name ("ENDOFCHAIN", "FREESECT", ...).
std::string SectorText(uint32_t sector);

}  // namespace compound::cfb
