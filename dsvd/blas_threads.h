// The program runs in one thread, and so does its BLAS: a threaded BLAS
// starts a pool whose idle threads cost processor time and gain nothing on
// level-1 calls of at most 500 elements. The loaded BLAS is asked for one
// thread where it offers a call for that, found at run time, since the BLAS
// is chosen when the program starts; nothing is done where it has none.
// The platform's (platform/posix/blas_threads.cpp, platform/windows/).
#pragma once

namespace dsvd {

// Called once, before the first BLAS call.
void HoldBlasToOneThread();

}  // namespace dsvd
