// dsvd: the singular value decomposition of the matrix in "mx4fsvd",
// X = U S V^T, written to "svd_mxs".
//
// The run: connect unit 3 to "mx4fsvd"; read and expand the matrix
// (hb2fullmx); decompose it (dsvdc, job 11: all left and right singular
// vectors); connect unit 7 to "svd_mxs"; write the dimension line and the U,
// V and S sections; stop. A longer old "svd_mxs" is cut to what was written
// when the units are closed at exit. A run whose iteration gave up still
// writes the file, then says so on standard output and ends with status 1.
#include <algorithm>

#include "dsvd/blas_threads.h"
#include "dsvd/dsvd_limits.h"
#include "dsvd/dsvdc.h"
#include "dsvd/hb2fullmx.h"
#include "dsvd/matrix_arrays.h"
#include "recordio/list_line.h"
#include "recordio/units.h"
#include "recordio/write_statement.h"

namespace {

using dsvd_limits::kRows;

// Program-wide data.
int n, p;
int job = dsvd_limits::kJob;
int ldx = kRows, ldu = kRows, ldv = kRows;
int nzmax = dsvd_limits::kEntries;
int iunit = dsvd_limits::kMatrixUnit;
int results = dsvd_limits::kResultsUnit;
// x, u and v: kRows x kRows each (dsvd/matrix_arrays.h).
double* x;
double* u;
double* v;

// Sets the top-left order x order block of a (leading dimension ld) to the
// identity.
void SetIdentity(double* a, int ld, int order) {
  for (int j = 0; j < order; ++j) {
    std::fill(a + static_cast<size_t>(j) * ld, a + static_cast<size_t>(j) * ld + order, 0.0);
    a[static_cast<size_t>(j) * ld + j] = 1.0;
  }
}

}  // namespace

int main() {
  recordio::StartUnits();
  dsvd::HoldBlasToOneThread();
  const dsvd::MatrixArrays arrays = dsvd::TakeMatrixArrays();
  x = arrays.x;
  u = arrays.u;
  v = arrays.v;
  // s starts at zero: when p exceeds n + 1 the entries past s(n+1), which
  // dsvdc leaves alone, show as zeros.
  double s[kRows] = {};
  double e[kRows] = {};
  double work[kRows] = {};
  int info = 0;

  // Read the matrix; the reader ends the run itself when it refuses the
  // file or a read fails.
  recordio::OpenUnit(iunit, "mx4fsvd");
  hb2fullmx(&p, &n, &nzmax, &iunit, x);
  // Decompose it. An empty matrix has nothing to decompose, and dsvdc would
  // return at once without writing u or v: its factors are identities.
  if (n > 0 && p > 0) {
    dsvdc(x, &ldx, &n, &p, s, e, u, &ldu, v, &ldv, work, &job, &info);
  } else {
    SetIdentity(u, ldu, n);
    SetIdentity(v, ldv, p);
  }
  // Write the results: the dimension line, then U, V and S. The file is
  // opened only now, so that a refused or unreadable matrix creates no
  // "svd_mxs" and leaves an old one as it was.
  recordio::OpenUnit(results, "svd_mxs");
  recordio::WriteListLine(results,
                          recordio::ListLine().Text("  Dimension").Integer(n).Text(" X").Integer(p));
  recordio::WriteSection(results, 'U', u, ldu, n, n);
  recordio::WriteSection(results, 'V', v, ldv, p, p);
  recordio::WriteSection(results, 'S', s, 1, 1, p);
  // When the QR iteration gave up (a NaN or an infinity in the values, or the
  // bound on its QR steps reached), the file holds what it reached, which is
  // not a decomposition: say so, with the count of values not found, and end
  // as a failure rather than passing it off as a result.
  if (info != 0) {
    recordio::WriteListLine(recordio::kStandardOutput,
                            recordio::ListLine()
                                .Text(" SORRY, NO CONVERGENCE,")
                                .Integer(info)
                                .Text(" SINGULAR VALUES NOT FOUND "));
    recordio::Stop(1);
  }
  recordio::Stop(0);
}
