// The Harwell-Boeing matrix reader of dsvd.
#pragma once

#include "dsvd/dsvd_limits.h"

// Reads the real, unsymmetric, assembled matrix stored by columns in the
// Harwell-Boeing file connected to unit *iunit and expands it into the
// top-left *n x *p block of x (leading dimension dsvd_limits::kRows),
// setting *p (columns) and *n (rows). Entries that repeat a (row, column)
// pair are summed in file order. Ends the run itself when it refuses the
// matrix (one line on standard output) or a read fails (failure report,
// abnormal end).
void hb2fullmx(int* p, int* n, const int* nzmax, const int* iunit, double* x);
