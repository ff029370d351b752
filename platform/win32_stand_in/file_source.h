// Opening the file behind a wide path read-only, as the bytes that the
// container readers take.
#pragma once

#include <memory>

#include "common/byte_source.h"
#include "platform/win32_stand_in/windows_types.h"

namespace win32_stand_in {

// Opens `path` (converted with the ANSI code page's table) read-only and
// hands back its bytes, or a failure: STG_E_INVALIDNAME for a null or
// unconvertible path, STG_E_FILENOTFOUND for a missing file,
// STG_E_PATHNOTFOUND for a missing directory on the way, STG_E_ACCESSDENIED
// for a directory or an unreadable file, STG_E_FILEALREADYEXISTS for
// anything else that is not a regular file.
HRESULT OpenFileSource(const WCHAR* path, std::shared_ptr<const container::ByteSource>* out);

}  // namespace win32_stand_in
