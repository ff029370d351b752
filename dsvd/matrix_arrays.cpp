// dsvd's static matrix arrays, where large pages are not asked for or
// cannot be had (see matrix_arrays.h).
#include "dsvd/matrix_arrays.h"

#include "dsvd/dsvd_limits.h"

namespace dsvd {

namespace {

using dsvd_limits::kRows;

double x[kRows * kRows];
double u[kRows * kRows];
double v[kRows * kRows];

}  // namespace

MatrixArrays StaticMatrixArrays() { return {x, u, v}; }

}  // namespace dsvd
