// Fuzz target: the work of dsvd's Harwell-Boeing reader, hb::ReadMatrix, on a
// matrix file held in memory.
//
// The reader's work returns what it found instead of ending the run, so it
// is fuzzed as the program runs it, over the pure record library. The input
// is the file. Every input must end in one of the reader's own ways:
//   - a matrix with 0 <= n <= 500 and 0 <= p <= 499, having stored nothing
//     in x outside the top-left n x p block;
//   - the refusal of an oversized matrix (status 0) or of a damaged header
//     (status 1), each one "SORRY" line, x untouched;
//   - a failed read: "fmt", "read start" or "startio", x untouched.
// The capacity is 4096 stored entries rather than the program's 250000: the
// limit is tested in the same way, and each run stays fast.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dsvd/dsvd_limits.h"
#include "dsvd/hb_reader.h"
#include "fuzz/promise_check.h"
#include "recordio/read_statement.h"

namespace {

using fuzz_support::Broken;
using fuzz_support::Check;

constexpr int kLd = dsvd_limits::kRows;
constexpr int kNzmax = 4096;

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// x, all zero outside the block of the last successful read. Allocated on its
// own so that a store past its end is caught.
double* X() {
  static double* const x = new double[static_cast<size_t>(kLd) * kLd]();
  return x;
}

// True when every element of x is zero.
bool AllZero(const double* x) {
  for (size_t i = 0; i < static_cast<size_t>(kLd) * kLd; ++i)
    if (x[i] != 0) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  recordio::RecordInput input(std::string_view(reinterpret_cast<const char*>(bytes), size));
  double* const x = X();
  const hb::ReadResult r = hb::ReadMatrix(input, kNzmax, x);
  switch (r.kind) {
    case hb::ReadResult::Kind::kRefused: {
      Check(r.status == 0 || r.status == 1, "a refusal stops with status 0 or 1");
      const std::string& line = r.refusal.text();
      Check(StartsWith(line, r.status == 0 ? "  SORRY, YOUR MATRIX IS TOO BIG " : "  SORRY, BAD "),
            "a refusal writes its SORRY line");
      Check(line.find('\n') == std::string::npos, "a refusal writes one line");
      Check(AllZero(x), "a refusal stores nothing");
      return 0;
    }
    case hb::ReadResult::Kind::kReadFailed:
      Check(r.op == "fmt" || r.op == "read start" || r.op == "startio",
            "a read fails as fmt, read start or startio");
      Check(AllZero(x), "a failed read stores nothing");
      return 0;
    case hb::ReadResult::Kind::kMatrix:
      break;
  }
  const int n = r.rows;
  const int p = r.columns;
  Check(n >= 0 && n <= kLd, "rows within x");
  Check(p >= 0 && p <= dsvd_limits::kColumns, "columns within x");
  // Nothing outside the n x p block; then clear the block for the next input.
  for (int j = 0; j < kLd; ++j) {
    for (int i = 0; i < kLd; ++i) {
      double& v = x[static_cast<size_t>(j) * kLd + i];
      if (i < n && j < p) {
        v = 0;
      } else if (v != 0) {
        Broken("an entry stored outside the n x p block");
      }
    }
  }
  return 0;
}
