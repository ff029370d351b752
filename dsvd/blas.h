// The level-1 BLAS routines that dsvdc calls, with the reference Fortran
// interface: every argument by pointer, the name followed by an underscore.
// Their behaviour is that of the reference BLAS; at run time the system's
// libblas.so.3 may be the reference BLAS or OpenBLAS.
#pragma once

extern "C" {

// Euclidean norm of x: exactly 0 for an all-zero vector, finite for every
// finite vector.
double dnrm2_(const int* n, const double* x, const int* incx);
// x = a * x
void dscal_(const int* n, const double* a, double* x, const int* incx);
// sum of x(i) * y(i)
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
// y = y + a * x
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
// Plane rotation that zeroes b: r returned in a, the cosine in c, the sine in s
// (b receives a value from which the rotation can be rebuilt).
void drotg_(double* a, double* b, double* c, double* s);
// Each pair (x(i), y(i)) becomes (c*x(i) + s*y(i), c*y(i) - s*x(i)).
void drot_(const int* n, double* x, const int* incx, double* y, const int* incy, const double* c,
           const double* s);
// Exchanges x and y element by element.
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);

}  // extern "C"
