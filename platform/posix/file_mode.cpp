// File modes on POSIX: a file holds the bytes written, with no translation,
// so there is nothing to set; see unit_table.h.
#include "recordio/unit_table.h"

namespace recordio {

void UseBinaryFiles() {}

}  // namespace recordio
