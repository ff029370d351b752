// The limits of dsvd: the sizes of its arrays, the job it asks of dsvdc, the
// units it reads and writes, and the bounds of the QR iteration. The driver,
// the matrix reader, the iteration, the messages and the fuzz targets take
// them from here.
#pragma once

namespace dsvd_limits {

// Rows of the matrix array x, and the leading dimension of x, u and v.
inline constexpr int kRows = 500;
// Columns of a matrix the reader takes: the column pointers fill an array of
// kRows, and a matrix has one pointer more than columns.
inline constexpr int kPointers = kRows;
inline constexpr int kColumns = kPointers - 1;
// Stored entries of a matrix the reader takes.
inline constexpr int kEntries = 250000;

// dsvdc's job: all left (tens digit 1) and right (units digit 1) vectors.
inline constexpr int kJob = 11;

// The unit of the matrix file "mx4fsvd" and that of the results "svd_mxs".
inline constexpr int kMatrixUnit = 3;
inline constexpr int kResultsUnit = 7;

// QR steps since the last convergence after which every pass first looks at
// the unfinished part: a NaN or an infinity there never converges, so the
// iteration gives up; finite values go on with the same arithmetic. Some need
// many more steps: when the bottom 2 x 2 of a block is graded (large above,
// small below), the shift is far below the rounding of (sl + sm)(sl - sm) and
// is lost, so the first values of a graded matrix converge only linearly
// (measured: 150 to 240 steps for one value of 500 x 499 matrices with values
// 1e6..1e-6, about 440 for Kahan's matrix of order 499), while the later ones
// take the usual one or two.
inline constexpr int kQrStepsBeforeCheck = 30;

// The QR steps of a whole call of the iteration are bounded by this many per
// value of the bidiagonal matrix, so that it ends whatever the values do.
// Measured totals, per value: 1.6 for dense random matrices (817 at
// 500 x 499), 1.1 to 2.0 for graded, scaled, clustered and Kahan matrices
// (759 for the graded 500 x 499), at most 2.0 on the shared corpus; the
// longest stretch between two convergences came to 1.3 per value (52 steps in
// a bidiagonal of order 40 graded upwards). 30 per value leaves a margin of 15
// over every total measured, and it is the least bound that can never stop a
// run that converged under the former rule (at most kQrStepsBeforeCheck - 1
// steps per value). Reaching it costs about 18 times the QR steps of an
// ordinary run.
inline constexpr int kQrStepsPerValue = 30;
static_assert(kQrStepsPerValue >= kQrStepsBeforeCheck);

}  // namespace dsvd_limits
