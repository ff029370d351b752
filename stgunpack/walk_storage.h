// The storage tree walker: recreates a storage's elements as directories and
// files in the current directory, listing each one.
#pragma once

#include "platform/win32.h"

// Recreates the contents of `storage` in the current directory. Leaves the
// current directory and nestingDepth as it found them; does not release
// `storage`.
void WalkStorage(IStorage* storage);

// Replaces, in place, every byte of the NUL-terminated `name` that is below
// 32 as a signed char (0x01-0x1F and 0x80-0xFF) and each of < > | / \ " by
// a full stop.
void CleanFileName(char* name);
