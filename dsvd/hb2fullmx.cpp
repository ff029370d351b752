// hb2fullmx: the Harwell-Boeing reader (Duff, Grimes and Lewis, "Users' Guide
// for the Harwell-Boeing Sparse Matrix Collection", 1992), for the case
// without right-hand sides. The header is read under a fixed format, the
// three sections under the formats the header names.
//
// Besides the size limits of the original (at most 499 columns and nzmax
// stored entries, refused with exit status 0) the header and the pointers are
// checked against what x can hold before anything is written to it; a file
// that fails a check is refused with one line on standard output and exit
// status 1.
#include "dsvd/hb2fullmx.h"

#include <cstdint>
#include <memory>

#include "recordio/list_line.h"
#include "recordio/unit_read.h"
#include "recordio/units.h"
#include "recordio/write_statement.h"

namespace {

// The rows and leading dimension of x.
constexpr int kRows = 500;
// colptr holds p + 1 pointers.
constexpr int kPointers = 500;

[[noreturn]] void Refuse(const recordio::ListLine& line, int status) {
  recordio::WriteListLine(recordio::kStandardOutput, line);
  recordio::Stop(status);
}

// A count from the header outside 0..limit.
[[noreturn]] void RefuseCount(const char* what, int value, int limit) {
  Refuse(recordio::ListLine()
             .Text(" SORRY, BAD NUMBER OF ")
             .Text(what)
             .Text(" ")
             .Integer(value)
             .Text(" NOT IN 0 TO")
             .Integer(limit),
         1);
}

}  // namespace

void hb2fullmx(int* p, int* n, const int* nzmax, const int* iunit, double* x) {
  char title[72], key[8], mxtype[3];
  char ptrfmt[16], indfmt[16], valfmt[20], rhsfmt[20];
  int nnzero = 0, neltvl = 0;
  int colptr[kPointers];

  // Step 1. The index and value vectors, afresh on each call.
  const auto rowind = std::make_unique<int[]>(static_cast<size_t>(*nzmax));
  const auto values = std::make_unique<double[]>(static_cast<size_t>(*nzmax));

  // Step 2. The header: title and key, the line of section sizes skipped,
  // type and counts, the four formats.
  {
    recordio::UnitRead read(*iunit, "(A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)");
    read.Text(title, sizeof title);
    read.Text(key, sizeof key);
    read.Text(mxtype, sizeof mxtype);
    read.Integer(n);
    read.Integer(p);
    read.Integer(&nnzero);
    read.Integer(&neltvl);
    read.Text(ptrfmt, sizeof ptrfmt);
    read.Text(indfmt, sizeof indfmt);
    read.Text(valfmt, sizeof valfmt);
    read.Text(rhsfmt, sizeof rhsfmt);
    read.Finish();
  }

  // Step 3. The limits of the arrays: more is refused, and is no failure.
  if (*p > kPointers - 1 || nnzero > *nzmax) {
    Refuse(recordio::ListLine()
               .Text(" SORRY, YOUR MATRIX IS TOO BIG ")
               .Integer(kPointers)
               .Integer(*nzmax),
           0);
  }
  // A damaged header is refused before it can steer a read or a store.
  if (*n < 0 || *n > kRows) RefuseCount("ROWS", *n, kRows);
  if (*p < 0) RefuseCount("COLUMNS", *p, kPointers - 1);
  if (nnzero < 0) RefuseCount("ENTRIES", nnzero, *nzmax);

  // Step 4. Column pointers.
  {
    recordio::UnitRead read(*iunit, std::string_view(ptrfmt, sizeof ptrfmt));
    for (int j = 0; j <= *p; ++j) read.Integer(&colptr[j]);
    read.Finish();
  }
  // Every pointer must lie in 1..nnzero+1 and none may fall below the one
  // before it, so that each column's entries are stored entries.
  for (int j = 0; j <= *p; ++j) {
    if (colptr[j] < 1 || colptr[j] > nnzero + 1) {
      Refuse(recordio::ListLine()
                 .Text(" SORRY, BAD COLUMN POINTER ")
                 .Integer(colptr[j])
                 .Text(" FOR COLUMN")
                 .Integer(j + 1)
                 .Text(" NOT IN 1 TO")
                 .Integer(nnzero + 1),
             1);
    }
    if (j > 0 && colptr[j] < colptr[j - 1]) {
      Refuse(recordio::ListLine()
                 .Text(" SORRY, BAD COLUMN POINTER ")
                 .Integer(colptr[j])
                 .Text(" FOR COLUMN")
                 .Integer(j + 1)
                 .Text(" BELOW")
                 .Integer(colptr[j - 1]),
             1);
    }
  }

  // Step 5. Row indices.
  {
    recordio::UnitRead read(*iunit, std::string_view(indfmt, sizeof indfmt));
    for (int k = 0; k < nnzero; ++k) read.Integer(&rowind[k]);
    read.Finish();
  }
  // Every entry that a column takes must name a row of the matrix.
  for (int j = 0; j < *p; ++j) {
    for (int k = colptr[j]; k < colptr[j + 1]; ++k) {
      const int row = rowind[k - 1];
      if (row < 1 || row > *n) {
        Refuse(recordio::ListLine()
                   .Text(" SORRY, BAD ROW INDEX ")
                   .Integer(row)
                   .Text(" IN COLUMN")
                   .Integer(j + 1)
                   .Text(" NOT IN 1 TO")
                   .Integer(*n),
               1);
      }
    }
  }

  // Step 6. Values.
  {
    recordio::UnitRead read(*iunit, std::string_view(valfmt, sizeof valfmt));
    for (int k = 0; k < nnzero; ++k) read.Real(&values[k]);
    read.Finish();
  }

  // Step 7. Clear the block.
  for (int i = 0; i < *n; ++i) {
    for (int j = 0; j < *p; ++j) x[static_cast<size_t>(j) * kRows + i] = 0;
  }

  // Step 8. Expand, summing entries that repeat a position, in file order.
  for (int j = 0; j < *p; ++j) {
    for (int k = colptr[j]; k < colptr[j + 1]; ++k) {
      x[static_cast<size_t>(j) * kRows + (rowind[k - 1] - 1)] += values[k - 1];
    }
  }
}
