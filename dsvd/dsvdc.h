// Singular value decomposition of a real n x p matrix, X = U S V^T, by a
// Householder reduction to upper bidiagonal form followed by an implicitly
// shifted QR iteration with plane rotations (the classic dense scheme of
// Golub and Reinsch); dsvdc_reduce.cpp and dsvdc_qr.cpp hold the two phases.
//
// Arguments. Every argument is passed by reference; arrays are stored column
// by column with the given leading dimensions. With mb = min(n + 1, p):
//
//   x     ldx x p, ldx >= n: the matrix in its top n x p block. Destroyed.
//   n, p  rows and columns of X. With n < 1 or p < 1 there is nothing to
//         decompose: info = 0 and no other argument is read or written.
//   s     mb elements. On return the singular values (below).
//   e     p elements. On return zero when info = 0, else the superdiagonal
//         of the bidiagonal matrix left unfinished (below).
//   u     ldu x n when the tens digit of job is 1, ldu x min(n, p) when it
//         is greater, ldu >= n; not referenced when it is 0. On return the
//         left singular vectors.
//   v     ldv x p, ldv >= p; not referenced when the units digit of job is
//         0. On return the right singular vectors.
//   work  n elements, scratch.
//   job   tens digit 0 = no U, 1 = all n columns of U, >1 = min(n, p)
//         columns; units digit 0 = no V, otherwise V. Digits above the tens
//         are ignored; a negative job gives negative digits, read as not 0.
//   info  on return 0 when every singular value converged, otherwise the
//         number of values left unfinished when the iteration gave up: a NaN
//         or an infinity stalled it (kQrStepsBeforeCheck), or its QR steps
//         reached their bound (kQrStepsPerValue).
//
// Guarantees. With info = 0, s(1..mb) are the singular values of X,
// non-negative and non-increasing (when n < p the last, s(n+1), is zero),
// and the columns of u and v are the matching left and right singular
// vectors, orthonormal to rounding. With info > 0 on finite values,
// s(info+1..mb) are values that converged, non-negative and non-increasing,
// with their vectors, and U^T X V is, to rounding, the upper bidiagonal matrix
// with s(1..mb) on its diagonal and e(1..info-1) above it. The routine always
// ends, also on NaN and infinite entries.
//
// Range. Every matrix of finite entries whose singular values fit in a
// double is decomposed (within the bound on QR steps, below); a value
// beyond the largest double comes out as an infinity, with the other values
// and all the vectors right. Within the bounds below the routine works on the
// numbers as given; beyond them it scales by a power of two, which changes no
// bit of a normal number, and scales the values back (and e, when info > 0),
// so that u and v are those of the scaled numbers. With M the largest
// magnitude of x:
//
// - M <= 2^1023 (1 - 2^-20) / sqrt(n p). The sums of the negligibility tests
//   and the dot products and their multiples in the reflections reach twice
//   the largest singular value, which is at most sqrt(n p) M (the margin
//   covers rounding); at 2^1024 they overflow to infinity, an element whose
//   test sum is infinite counts as negligible, and the values come out wrong
//   with info 0. Measured before the scaling: wrong from a largest value of
//   0.500 times the largest double (two nearly equal values: [1 1e-8; 0 1],
//   the 10 x 10 identity plus 1e-6 above the diagonal) and from 0.52 to 0.70
//   times it (dense normally distributed matrices, 3 x 3 to 200 x 150).
//   Above the bound x is scaled down until M is at most half of it, so that
//   every norm of the reduction stays below 2^1022, where its reciprocal is
//   a normal number.
// - M >= 2^-969, and every block of the bidiagonal matrix that takes QR steps
//   has an element of magnitude 2^-969 or more. Below, an element becomes
//   negligible only once it is subnormal (2^-969 2^-53 = 2^-1022), where the
//   products and rotations of a step keep fewer bits, and the steps stall.
//   Measured before the scaling: random bidiagonal blocks (orders 2 to 200,
//   entries of one size or normally distributed) gave up at largest
//   magnitudes from 2^-976.5 down, none above; dense normally distributed
//   matrices (20 x 20 to 100 x 100) from entries of 1e-305 to 1e-302 down.
//   Below the bound x is scaled up until M lies in [1, 2), and a block that
//   takes QR steps is scaled up likewise for its steps and back as its values
//   converge (rotations do not depend on the scale).
// - No column or row remainder that the reduction reflects has a norm whose
//   reciprocal overflows (norms below about 2^-1024, met in a matrix whose
//   other entries are ordinary). Such a vector is scaled up by a power of two
//   and normalised by its own norm, computed afresh; the norm as first
//   computed stays the diagonal or superdiagonal value.
// - No rotation of the iteration has a subnormal r, the norm of the pair it
//   combines (met where values near 2^-969 or below converge, in a block with
//   larger ones: the zero values of a rank-deficient matrix with entries near
//   1e-270). The cosine and sine are then taken from the pair scaled by
//   2^1022, not from r, whose lost bits left V off orthogonal by up to 0.67.
//
// A matrix holding a NaN or an infinity is not scaled.
#pragma once

namespace dsvdc_bounds {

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

// The QR steps of a whole call are bounded by this many per value of the
// bidiagonal matrix (mb), so that the iteration ends whatever the values do.
// Measured totals, per value: 1.6 for dense random matrices (817 at
// 500 x 499), 1.1 to 2.0 for graded, scaled, clustered and Kahan matrices
// (759 for the graded 500 x 499), at most 2.0 on the shared corpus; the
// longest stretch between two convergences came to 1.3 per value (52 steps in
// a bidiagonal of order 40 graded upwards). 30 per value leaves a margin of 15
// over every total measured, and it is the least bound that can never stop a
// run that converged under the former rule (give up after
// kQrStepsBeforeCheck steps without a convergence, whatever the values: at
// most kQrStepsBeforeCheck - 1 steps per value). Reaching it costs about 18
// times the QR steps of an ordinary run.
inline constexpr int kQrStepsPerValue = 30;
static_assert(kQrStepsPerValue >= kQrStepsBeforeCheck);

}  // namespace dsvdc_bounds

void dsvdc(double* x, const int* ldx, const int* n, const int* p, double* s, double* e,
           double* u, const int* ldu, double* v, const int* ldv, double* work, const int* job,
           int* info);
