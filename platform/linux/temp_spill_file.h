// The spill file of the compiled-help reader on POSIX: a temporary file in
// the C library's temporary directory (P_tmpdir; the program reads no
// environment variables), never in or beside the output tree, created
// already unlinked so that nothing is left behind however the run ends.
#pragma once

#include <memory>
#include <string>

#include "chm/spill_file.h"

namespace linux_platform {

// Null when the file cannot be made; the reader then decodes bytes again
// instead, with no message.
std::unique_ptr<chm::SpillFile> MakeTempSpillFile();

// The same in another directory, for tests.
std::unique_ptr<chm::SpillFile> MakeSpillFileIn(const std::string& directory);

}  // namespace linux_platform
