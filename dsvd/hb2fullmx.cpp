// hb2fullmx: the matrix reader of dsvd as the program calls it. The reading
// itself is hb::ReadMatrix (hb_reader.cpp); this routine gives it the unit's
// bytes and its index and value vectors, and ends the run as the result
// asks: a refusal with its line on standard output and its exit status, a
// failed read with the failure report.
#include "dsvd/hb2fullmx.h"

#include <cstddef>

#include "dsvd/hb_reader.h"
#include "dsvd/large_pages.h"
#include "recordio/list_line.h"
#include "recordio/unit_read.h"
#include "recordio/units.h"
#include "recordio/write_statement.h"

void hb2fullmx(int* p, int* n, const int* nzmax, const int* iunit, double* x) {
  // The header's read begins here, so that a file that cannot be read is
  // reported with the header's format; the format is valid, so the read could
  // not have failed before taking the bytes.
  recordio::RecordInput& input = recordio::BeginUnitRead(*iunit, hb::kHeaderFormat);
  // The vectors on large pages where the platform has them: on 4 KiB pages
  // the first touch of the 3 MB a full matrix fills was some 730 faults,
  // about 4 % of a run. The values first, for their alignment.
  const size_t entries = *nzmax > 0 ? static_cast<size_t>(*nzmax) : 0;
  const dsvd::LargePages block(entries * (sizeof(double) + sizeof(int)));
  auto* values = static_cast<double*>(block.get());
  const hb::ReadResult found =
      values != nullptr ? hb::ReadMatrix(input, *nzmax, x, {reinterpret_cast<int*>(values + entries), values})
                        : hb::ReadMatrix(input, *nzmax, x);
  *n = found.rows;
  *p = found.columns;
  switch (found.kind) {
    case hb::ReadResult::Kind::kReadFailed:
      recordio::FailUnitRead(*iunit, found.format,
                             recordio::ReadFailure{found.op, found.reason});
    case hb::ReadResult::Kind::kRefused:
      recordio::EndUnitRead();
      recordio::WriteListLine(recordio::kStandardOutput, found.refusal);
      recordio::Stop(found.status);
    case hb::ReadResult::Kind::kMatrix:
      break;
  }
  recordio::EndUnitRead();
}
