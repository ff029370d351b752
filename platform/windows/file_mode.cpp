// The record units' file mode on Windows (see recordio/file_mode.h). The runtime opens files and the standard streams in
// text mode by default, which would write the units' CR LF as CR CR LF, drop
// the CR of every CR LF read and end a file at a Ctrl-Z: every file is
// switched to binary mode instead, so that the units' own line end (CR LF,
// units.h) is what reaches the file.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include <initializer_list>

#include "recordio/file_mode.h"

namespace recordio {

void UseBinaryFiles() {
  // Files opened from now on, then the three that are open already.
  _fmode = _O_BINARY;
  for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
}

}  // namespace recordio
