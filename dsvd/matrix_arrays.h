// Where dsvd's three matrix arrays live: x, u and v, kRows x kRows doubles
// each (2 MB), zero at the start and kept for the whole run. Their first
// touch was a tenth of a run in page faults (some 1,500 pages); where the
// platform offers large pages (large_pages.h), each array starts on a 2 MiB
// boundary of one block of them, so that it is faulted in a page at a time.
#pragma once

namespace dsvd {

struct MatrixArrays {
  double* x;
  double* u;
  double* v;
};

// The arrays; called once, at the start of the run. Never fails: without
// large pages they are static arrays.
MatrixArrays TakeMatrixArrays();

}  // namespace dsvd
