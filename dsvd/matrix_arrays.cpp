// dsvd's matrix arrays where nothing is known of large pages: static arrays.
#include "dsvd/matrix_arrays.h"

#include "dsvd/dsvd_limits.h"

namespace dsvd {

namespace {

using dsvd_limits::kRows;

double x[kRows * kRows];
double u[kRows * kRows];
double v[kRows * kRows];

}  // namespace

MatrixArrays TakeMatrixArrays() { return {x, u, v}; }

}  // namespace dsvd
