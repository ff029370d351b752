// Taking in a unit's file where nothing is mapped: the file is read.
#include "recordio/file_bytes.h"

namespace recordio {

bool LoadFileBytes(int fd, int /*unit*/, FileBytes* out) { return ReadWholeFile(fd, &out->read); }

void ReleaseFileBytes(FileBytes* bytes) { bytes->read.clear(); }

}  // namespace recordio
