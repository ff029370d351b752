// The work of dsvd's matrix reader, without its ends: reads a Harwell-Boeing
// file (Duff, Grimes and Lewis, "Users' Guide for the Harwell-Boeing Sparse
// Matrix Collection", 1992) of a real, unsymmetric, assembled matrix without
// right-hand sides from bytes held in memory, and returns what it found: the
// matrix, a refusal, or a failed read. hb2fullmx turns the last two into the
// end of the run; tests and fuzz targets call this directly.
#pragma once

#include <string>
#include <string_view>

#include "recordio/list_line.h"

namespace recordio {
class RecordInput;
}

namespace hb {

// The format of the header: title and key, the line of section sizes
// (skipped), type and counts, the four formats.
inline constexpr std::string_view kHeaderFormat = "(A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)";

struct ReadResult {
  enum class Kind {
    kMatrix,      // x holds the matrix
    kRefused,     // `refusal` goes to standard output, the run ends with `status`
    kReadFailed,  // a read statement failed: the run ends with a failure report
  };
  Kind kind = Kind::kMatrix;
  // The rows and columns of the matrix (for kMatrix; as far as the header was
  // read otherwise).
  int rows = 0;
  int columns = 0;

  recordio::ListLine refusal;
  int status = 0;

  // The report of a failed read: its operation and reason, and the format
  // text of the statement that failed.
  std::string op;
  std::string reason;
  std::string format;
};

// Reads the matrix from `input` and, when it is taken, expands it into the
// top-left rows x columns block of x (leading dimension dsvd_limits::kRows),
// summing entries that repeat a (row, column) pair in file order. Nothing is
// written to x unless the result is kMatrix. The header's counts are checked
// against what x and the `nzmax` stored entries can hold before anything
// else is read: more columns or entries are refused with status 0, a damaged
// header, pointer or row index with status 1.
ReadResult ReadMatrix(recordio::RecordInput& input, int nzmax, double* x);

// Where a read keeps the row indices and values it reads, `nzmax` of each;
// not cleared, and only the first entries the header counts are touched.
struct EntryVectors {
  int* rowind;
  double* values;
};

// The same, keeping the entries in the caller's vectors (the form above
// takes them from the heap, afresh on each call).
ReadResult ReadMatrix(recordio::RecordInput& input, int nzmax, double* x, EntryVectors vectors);

}  // namespace hb
