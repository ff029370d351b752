// The limits of dsvd: the sizes of its arrays, the job it asks of dsvdc and
// the units it reads and writes. The driver, the matrix reader and the fuzz
// targets take them from here; the bounds of the SVD routine itself are its
// own (dsvdc.h).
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

}  // namespace dsvd_limits
