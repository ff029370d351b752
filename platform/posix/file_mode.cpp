// The record units' file mode on POSIX: a file holds the bytes written, with
// no translation, so there is nothing to set; see recordio/file_mode.h.
#include "recordio/file_mode.h"

namespace recordio {

void UseBinaryFiles() {}

}  // namespace recordio
