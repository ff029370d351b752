// The two phases of dsvdc, exposed for tests and benchmarks. dsvdc itself is
// ReduceToBidiagonal followed by DiagonalizeBidiagonal, nothing more; the
// arguments are the dsvdc arguments by value.
#pragma once

namespace dsvdc_detail {

// What the reduction hands to the QR iteration.
struct Bidiagonal {
  int mb = 0;          // order of the bidiagonal matrix, min(p, n+1)
  bool makeu = false;  // u is being built
  bool makev = false;  // v is being built
};

// Phase one: decodes job, reduces x (n x p) to an upper bidiagonal matrix
// with diagonal s(1..mb) and superdiagonal e(1..mb-1), e(mb) = 0, by
// Householder reflections, and builds their products in u and v as job asks.
// Requires n >= 1 and p >= 1.
Bidiagonal ReduceToBidiagonal(double* x, int ldx, int n, int p, double* s, double* e, double* u,
                              int ldu, double* v, int ldv, double* work, int job);

// A routine with drot's interface, used to apply rotations one at a time.
using RotateFn = void (*)(const int* n, double* x, const int* incx, double* y, const int* incy,
                          const double* c, const double* s);

// QR steps taken, for tests and benchmarks.
struct QrCounts {
  int total = 0;         // in the whole call
  int most_between = 0;  // most between two convergences (or before giving up)
};

// How the QR iteration runs. The program always uses the defaults; tests and
// benchmarks set the others.
struct QrOptions {
  // The rotations of a QR step are applied to u and v a sweep at a time
  // (ApplySweep); when this is set, one by one through it instead, which
  // must give the same bits when it is the reference drot.
  RotateFn plain_rotation = nullptr;
  // The former rule: give up at every pass that begins after
  // dsvdc_bounds::kQrStepsBeforeCheck QR steps without a convergence,
  // whatever the values. By default such a pass gives up only when the
  // unfinished part holds a NaN or an infinity.
  bool former_give_up_rule = false;
  // The most QR steps of the call; 0 means the default,
  // dsvdc_bounds::kQrStepsPerValue times the order of the bidiagonal matrix.
  int total_qr_steps = 0;
  // When given, receives the QR steps taken.
  QrCounts* counts = nullptr;
};

// Phase two: drives the superdiagonal of the bidiagonal matrix to zero with
// shifted QR steps, makes the values non-negative and sorts them with their
// vectors. Returns info: 0, or the order of the unfinished part when it gave
// up.
int DiagonalizeBidiagonal(int n, int p, double* s, double* e, double* u, int ldu, double* v,
                          int ldv, Bidiagonal b, const QrOptions& options = {});

// The plane rotation that zeroes b, computed with scaling by safmin = 2^-1022
// and safmax = 2^1023 so that r, c and s stay finite and accurate for every
// finite a and b: on return a holds r, c and s the rotation, b the value
// from which it can be rebuilt (drotg's contract). Used instead of the
// system's drotg, which in OpenBLAS 0.3.21 overflows and underflows (r = inf
// or 0, c and s inf or 0) for arguments beyond about 1e154 or below 1e-154.
// Where r is subnormal, c and s come from the scaled a and b rather than
// from r, whose lost bits would leave c^2 + s^2 off 1.
void Drotg(double* a, double* b, double* c, double* s);

// The range in which dsvdc works on its numbers as they are (dsvdc.h says
// why; dsvdc_scale.cpp holds the scalings).
//
// A matrix, or a block of the bidiagonal matrix that takes QR steps, whose
// largest magnitude is below this is scaled up by a power of two.
inline constexpr double kSmallestUnscaled = 0x1p-969;
// The largest magnitude of an n x p matrix above which it is scaled down:
// 2^1023 (1 - 2^-20) / sqrt(n p).
double LargestUnscaled(int n, int p);

// The power of two, 2^k, by which dsvdc scales the n x p matrix x before the
// reduction: 0 when its largest magnitude lies between kSmallestUnscaled and
// LargestUnscaled(n, p), or is 0, or when x holds a NaN or an infinity; else
// the k that brings the largest magnitude into [1, 2) (scaling up), or the
// least -k that brings it to half of LargestUnscaled(n, p) or below (scaling
// down).
int MatrixScaleExponent(const double* x, int ldx, int n, int p);

// The power of two, 2^k, by which a block of the bidiagonal matrix whose
// largest magnitude is `largest` is scaled for its QR steps: 0 unless
// 0 < largest < kSmallestUnscaled, else the k that brings it into [1, 2).
int BlockScaleExponent(double largest);

// v(0..len-1) = v * 2^k, each product exact or rounded once (std::ldexp).
void ScaleByPowerOfTwo(int len, double* v, int k);

// Applies the rotations (c[r], s[r]), r = 0..count-1, in that order, rotation
// r to columns first+r and first+r+1 (counted from 0) of the rows 0..rows-1 of
// a, exactly as that sequence of reference drot calls would: every pair (x, y)
// becomes (c*x + s*y, c*y - s*x), each product and sum rounded to double.
void ApplySweep(int rows, double* a, int lda, int first, int count, const double* c,
                const double* s);

}  // namespace dsvdc_detail
