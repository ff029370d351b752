// Taking in a unit's file on Windows: the file is read, not mapped (see
// recordio/file_bytes.h). The platform has mappings; a file cut while mapped
// would need a structured exception handler to end in a failure report.
#include "recordio/file_bytes.h"

namespace recordio {

bool LoadFileBytes(int fd, int /*unit*/, FileBytes* out) { return ReadWholeFile(fd, &out->read); }

void ReleaseFileBytes(FileBytes* bytes) { bytes->read.clear(); }

}  // namespace recordio
