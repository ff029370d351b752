// Where dsvd's three matrix arrays live: x, u and v, kRows x kRows doubles
// each (2 MB), zero at the start and kept for the whole run. Their first
// touch was a tenth of a run in page faults (some 1,500 pages); where the
// platform offers large pages, each array starts on a 2 MiB boundary and is
// advised for them, so that it is faulted in a page at a time.
#pragma once

namespace dsvd {

struct MatrixArrays {
  double* x;
  double* u;
  double* v;
};

// The arrays; called once, at the start of the run. Never fails: without
// large pages (or when they cannot be had) they are the static arrays. The
// platform's (platform/linux/matrix_arrays.cpp, platform/windows/).
MatrixArrays TakeMatrixArrays();

// The static arrays (matrix_arrays.cpp).
MatrixArrays StaticMatrixArrays();

}  // namespace dsvd
