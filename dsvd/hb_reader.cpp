// The Harwell-Boeing reader's work; see hb_reader.h. The header is read under
// a fixed format, the three sections under the formats the header names.
#include "dsvd/hb_reader.h"

#include <cstddef>
#include <memory>
#include <optional>

#include "dsvd/dsvd_limits.h"
#include "recordio/formatted_read.h"

namespace hb {
namespace {

using dsvd_limits::kPointers;
using dsvd_limits::kRows;

// The header's fields.
struct Header {
  char title[72], key[8], mxtype[3];
  char ptrfmt[16], indfmt[16], valfmt[20], rhsfmt[20];
  int n = 0;  // rows
  int p = 0;  // columns
  int nnzero = 0;
  int neltvl = 0;
};

ReadResult Refused(const Header& h, const recordio::ListLine& line, int status) {
  ReadResult r;
  r.kind = ReadResult::Kind::kRefused;
  r.rows = h.n;
  r.columns = h.p;
  r.refusal = line;
  r.status = status;
  return r;
}

ReadResult ReadFailed(const Header& h, std::string_view format, const recordio::ReadFailure& f) {
  ReadResult r;
  r.kind = ReadResult::Kind::kReadFailed;
  r.rows = h.n;
  r.columns = h.p;
  r.op = f.op;
  r.reason = f.reason;
  r.format = format;
  return r;
}

// One read statement under `format` on `input`: `transfers(read)` makes its
// transfers. The failure, if any.
template <typename Transfers>
std::optional<recordio::ReadFailure> ReadUnder(recordio::RecordInput& input,
                                                   std::string_view format, Transfers transfers) {
  recordio::FormattedRead read(format);
  if (auto failure = read.Begin(input)) return failure;
  transfers(read);
  return read.Finish();
}

std::optional<recordio::ReadFailure> ReadHeader(recordio::RecordInput& input, Header* h) {
  return ReadUnder(input, kHeaderFormat, [h](recordio::FormattedRead& read) {
    read.Text(h->title, sizeof h->title);
    read.Text(h->key, sizeof h->key);
    read.Text(h->mxtype, sizeof h->mxtype);
    read.Integer(&h->n);
    read.Integer(&h->p);
    read.Integer(&h->nnzero);
    read.Integer(&h->neltvl);
    read.Text(h->ptrfmt, sizeof h->ptrfmt);
    read.Text(h->indfmt, sizeof h->indfmt);
    read.Text(h->valfmt, sizeof h->valfmt);
    read.Text(h->rhsfmt, sizeof h->rhsfmt);
  });
}

// A count from the header outside 0..limit.
recordio::ListLine BadCount(const char* what, int value, int limit) {
  return recordio::ListLine()
      .Text(" SORRY, BAD NUMBER OF ")
      .Text(what)
      .Text(" ")
      .Integer(value)
      .Text(" NOT IN 0 TO")
      .Integer(limit);
}

// The limits of the arrays (more is refused, and is no failure), then the
// counts that a damaged header could use to steer a read or a store.
std::optional<ReadResult> CheckCounts(const Header& h, int nzmax) {
  if (h.p > kPointers - 1 || h.nnzero > nzmax) {
    return Refused(h,
                   recordio::ListLine()
                       .Text(" SORRY, YOUR MATRIX IS TOO BIG ")
                       .Integer(kPointers)
                       .Integer(nzmax),
                   0);
  }
  if (h.n < 0 || h.n > kRows) return Refused(h, BadCount("ROWS", h.n, kRows), 1);
  if (h.p < 0) return Refused(h, BadCount("COLUMNS", h.p, kPointers - 1), 1);
  if (h.nnzero < 0) return Refused(h, BadCount("ENTRIES", h.nnzero, nzmax), 1);
  return std::nullopt;
}

// The pointer of column j + 1 (the one past the last column for j = p) with
// what is wrong with it: `why` and the bound it fails.
recordio::ListLine BadPointer(int pointer, int j, const char* why, int bound) {
  return recordio::ListLine()
      .Text(" SORRY, BAD COLUMN POINTER ")
      .Integer(pointer)
      .Text(" FOR COLUMN")
      .Integer(j + 1)
      .Text(why)
      .Integer(bound);
}

// Every pointer must lie in 1..nnzero+1 and none may fall below the one
// before it, so that each column's entries are stored entries.
std::optional<ReadResult> CheckPointers(const Header& h, const int* colptr) {
  for (int j = 0; j <= h.p; ++j) {
    if (colptr[j] < 1 || colptr[j] > h.nnzero + 1)
      return Refused(h, BadPointer(colptr[j], j, " NOT IN 1 TO", h.nnzero + 1), 1);
    if (j > 0 && colptr[j] < colptr[j - 1])
      return Refused(h, BadPointer(colptr[j], j, " BELOW", colptr[j - 1]), 1);
  }
  return std::nullopt;
}

// Every entry that a column takes must name a row of the matrix.
std::optional<ReadResult> CheckRowIndices(const Header& h, const int* colptr,
                                          const int* rowind) {
  for (int j = 0; j < h.p; ++j) {
    for (int k = colptr[j]; k < colptr[j + 1]; ++k) {
      const int row = rowind[k - 1];
      if (row < 1 || row > h.n) {
        return Refused(h,
                       recordio::ListLine()
                           .Text(" SORRY, BAD ROW INDEX ")
                           .Integer(row)
                           .Text(" IN COLUMN")
                           .Integer(j + 1)
                           .Text(" NOT IN 1 TO")
                           .Integer(h.n),
                       1);
      }
    }
  }
  return std::nullopt;
}

// Clears the n x p block of x, then adds each entry in, so that entries
// repeating a position are summed in file order.
void Expand(const Header& h, const int* colptr, const int* rowind, const double* values,
            double* x) {
  for (int i = 0; i < h.n; ++i) {
    for (int j = 0; j < h.p; ++j) x[static_cast<size_t>(j) * kRows + i] = 0;
  }
  for (int j = 0; j < h.p; ++j) {
    for (int k = colptr[j]; k < colptr[j + 1]; ++k) {
      x[static_cast<size_t>(j) * kRows + (rowind[k - 1] - 1)] += values[k - 1];
    }
  }
}

}  // namespace

ReadResult ReadMatrix(recordio::RecordInput& input, int nzmax, double* x) {
  // Not cleared: the reads fill the first nnzero entries before anything
  // reads them, and the rest is never touched (so its pages are never
  // faulted in).
  const size_t entries = nzmax > 0 ? static_cast<size_t>(nzmax) : 0;
  const auto rowind = std::make_unique_for_overwrite<int[]>(entries);
  const auto values = std::make_unique_for_overwrite<double[]>(entries);
  return ReadMatrix(input, nzmax, x, EntryVectors{rowind.get(), values.get()});
}

ReadResult ReadMatrix(recordio::RecordInput& input, int nzmax, double* x, EntryVectors vectors) {
  Header h;
  int colptr[kPointers];
  int* const rowind = vectors.rowind;
  double* const values = vectors.values;

  if (auto f = ReadHeader(input, &h)) return ReadFailed(h, kHeaderFormat, *f);
  if (auto refused = CheckCounts(h, nzmax)) return *refused;

  const std::string_view ptrfmt(h.ptrfmt, sizeof h.ptrfmt);
  auto f = ReadUnder(input, ptrfmt, [&](recordio::FormattedRead& read) {
    for (int j = 0; j <= h.p; ++j) read.Integer(&colptr[j]);
  });
  if (f) return ReadFailed(h, ptrfmt, *f);
  if (auto refused = CheckPointers(h, colptr)) return *refused;

  const std::string_view indfmt(h.indfmt, sizeof h.indfmt);
  f = ReadUnder(input, indfmt, [&](recordio::FormattedRead& read) {
    for (int k = 0; k < h.nnzero; ++k) read.Integer(&rowind[k]);
  });
  if (f) return ReadFailed(h, indfmt, *f);
  if (auto refused = CheckRowIndices(h, colptr, rowind)) return *refused;

  const std::string_view valfmt(h.valfmt, sizeof h.valfmt);
  f = ReadUnder(input, valfmt, [&](recordio::FormattedRead& read) {
    for (int k = 0; k < h.nnzero; ++k) read.Real(&values[k]);
  });
  if (f) return ReadFailed(h, valfmt, *f);

  Expand(h, colptr, rowind, values, x);
  ReadResult r;
  r.rows = h.n;
  r.columns = h.p;
  return r;
}

}  // namespace hb
