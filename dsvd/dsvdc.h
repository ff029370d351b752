// Singular value decomposition of a real n x p matrix, X = U S V^T, by a
// Householder reduction to upper bidiagonal form followed by an implicitly
// shifted QR iteration with plane rotations (the classic dense scheme of
// Golub and Reinsch). Every argument is passed by reference; arrays are
// stored column by column with the given leading dimensions. See dsvdc.cpp
// for the algorithm and its guarantees.
#pragma once

// job: tens digit 0 = no U, 1 = all n columns of U, >1 = min(n,p) columns;
//      units digit 0 = no V, otherwise V.
// info: 0 when every singular value converged, otherwise the number of values
//      left unfinished when the iteration gave up (a NaN or an infinity
//      stalled it, or its QR steps reached their bound, 30 per value).
void dsvdc(double* x, const int* ldx, const int* n, const int* p, double* s, double* e,
           double* u, const int* ldu, double* v, const int* ldv, double* work, const int* job,
           int* info);
