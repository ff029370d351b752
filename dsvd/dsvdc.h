// Singular value decomposition of a real n x p matrix, X = U S V^T, by a
// Householder reduction to upper bidiagonal form followed by an implicitly
// shifted QR iteration with plane rotations (the classic dense scheme of
// Golub and Reinsch). Every argument is passed by reference; arrays are
// stored column by column with the given leading dimensions. See dsvdc.cpp
// for the algorithm and its guarantees.
//
// Range. Every matrix of finite entries whose singular values fit in a
// double is decomposed (within the bound on QR steps, dsvd_limits.h); a value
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

// job: tens digit 0 = no U, 1 = all n columns of U, >1 = min(n,p) columns;
//      units digit 0 = no V, otherwise V.
// info: 0 when every singular value converged, otherwise the number of values
//      left unfinished when the iteration gave up (a NaN or an infinity
//      stalled it, or its QR steps reached their bound, 30 per value).
void dsvdc(double* x, const int* ldx, const int* n, const int* p, double* s, double* e,
           double* u, const int* ldu, double* v, const int* ldv, double* work, const int* job,
           int* info);
