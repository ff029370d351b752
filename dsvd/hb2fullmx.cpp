// hb2fullmx: the matrix reader of dsvd as the program calls it. The reading
// itself is hb::ReadMatrix (hb_reader.cpp); this routine gives it the unit's
// bytes and ends the run as the result asks: a refusal with its line on
// standard output and its exit status, a failed read with the failure report.
#include "dsvd/hb2fullmx.h"

#include "dsvd/hb_reader.h"
#include "recordio/list_line.h"
#include "recordio/unit_read.h"
#include "recordio/units.h"
#include "recordio/write_statement.h"

void hb2fullmx(int* p, int* n, const int* nzmax, const int* iunit, double* x) {
  // The header's read begins here, so that a file that cannot be read is
  // reported with the header's format; the format is valid, so the read could
  // not have failed before taking the bytes.
  recordio::RecordInput& input = recordio::BeginUnitRead(*iunit, hb::kHeaderFormat);
  const hb::ReadResult found = hb::ReadMatrix(input, *nzmax, x);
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
