// dsvd's matrix arrays on Windows (see dsvd/matrix_arrays.h): the static
// arrays. Large pages there need a privilege that ordinary users lack.
#include "dsvd/matrix_arrays.h"

namespace dsvd {

MatrixArrays TakeMatrixArrays() { return StaticMatrixArrays(); }

}  // namespace dsvd
