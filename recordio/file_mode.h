// The mode of the files the units use. The units write their own line end
// (kLineEnd, units.h) and read both kinds, so every file and standard stream
// must carry exactly the bytes written and read: nothing to do on POSIX
// (platform/posix/file_mode.cpp), binary mode on Windows (platform/windows/
// file_mode.cpp).
#pragma once

namespace recordio {

// Called once, before any unit is connected.
void UseBinaryFiles();

}  // namespace recordio
