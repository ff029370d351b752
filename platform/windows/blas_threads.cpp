// Where the loaded BLAS cannot be asked: nothing to do.
#include "dsvd/blas_threads.h"

namespace dsvd {

void HoldBlasToOneThread() {}

}  // namespace dsvd
