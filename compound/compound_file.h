// The Compound File Binary reader: opens a compound file (structured storage,
// versions 3 and 4) held in a ByteSource and exposes it as a StorageTree. It
// makes no operating-system calls. Follows the published Compound File Binary
// format ([MS-CFB]).
//
// Opening reads the header, the DIFAT, the FAT, the directory and the mini FAT
// and works out the whole storage tree; stream data is read from the source
// only as streams are read. A file cut inside its header, its FAT or its
// first directory entry does not open.
// Damage found later (a stream's chain that breaks, loops or ends early, a
// directory link out of range or back into the tree) fails only the element
// concerned, with a message naming what and where.
//
// Where the platform reads a damaged file further than the format's letter
// allows, so does this reader, as far as the file's own structures bear it
// out: fields that no reading needs are not checked (the byte order mark,
// the major version, entry 0's object type), the FAT is what the DIFAT
// locates, the directory is what its chain gives before any damage, names
// are read to their terminator, and a damaged directory link is passed over
// instead of ending the storage's listing.
#pragma once

#include <memory>
#include <string>

#include "common/byte_source.h"
#include "common/storage_tree.h"

namespace compound {

// True when `source` begins with the compound-file signature (8 bytes).
bool HasCompoundFileSignature(const container::ByteSource& source);

// The tree of the compound file in `source`, or null with a message in *error.
// The tree and its stream readers keep the source alive.
std::unique_ptr<container::StorageTree> OpenCompoundFile(
    std::shared_ptr<const container::ByteSource> source, std::string* error);

}  // namespace compound
