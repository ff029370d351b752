// The BLAS's threads on Windows (see dsvd/blas_threads.h): the package's
// libblas.dll is the reference BLAS, which has none, so there is nothing to
// ask.
#include "dsvd/blas_threads.h"

namespace dsvd {

void HoldBlasToOneThread() {}

}  // namespace dsvd
