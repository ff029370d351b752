// Fuzz target: the whole Harwell-Boeing reader of dsvd, hb2fullmx, on a
// matrix file held in memory.
//
// The reader is the program's own (dsvd/hb2fullmx.cpp), compiled unchanged;
// only the unit layer below it is replaced (hb_units_stub.h), so that its
// failure report and its stop end one input instead of the process. The input
// is the file. Every input must end in one of the reader's own ways:
//   - a normal return with 0 <= n <= 500 and 0 <= p <= 499, having stored
//     nothing in x outside the top-left n x p block;
//   - the refusal of an oversized matrix (status 0) or of a damaged header
//     (status 1), each one "SORRY" line on standard output;
//   - a failure report for a read: "fmt", "read start" or "startio".
// The capacity is 4096 stored entries rather than the program's 250000: the
// limit is tested in the same way, and each run stays fast.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "dsvd/hb2fullmx.h"
#include "fuzz/hb_units_stub.h"

namespace {

constexpr int kLd = 500;
constexpr int kNzmax = 4096;
constexpr int kUnit = 3;

[[noreturn]] void Broken(const char* promise) {
  std::fprintf(stderr, "promise broken: %s\n", promise);
  std::abort();
}

void Check(bool ok, const char* promise) {
  if (!ok) Broken(promise);
}

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// x, all zero outside the block of the last successful read. Allocated on its
// own so that a store past its end is caught.
double* X() {
  static double* const x = new double[static_cast<size_t>(kLd) * kLd]();
  return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzzing::SetUnitData(std::string_view(reinterpret_cast<const char*>(bytes), size));
  double* const x = X();
  int p = -7, n = -7;
  const int nzmax = kNzmax, iunit = kUnit;
  try {
    hb2fullmx(&p, &n, &nzmax, &iunit, x);
  } catch (const fuzzing::ReaderEnded& end) {
    const std::string& lines = fuzzing::LinesWritten();
    if (end.kind == fuzzing::ReaderEnded::kStop) {
      Check(end.status == 0 || end.status == 1, "a refusal stops with status 0 or 1");
      Check(StartsWith(lines, end.status == 0 ? "6:  SORRY, YOUR MATRIX IS TOO BIG " : "6:  SORRY, BAD "),
            "a refusal writes its SORRY line on standard output");
      Check(lines.find('\n') == lines.size() - 1, "a refusal writes one line");
    } else {
      Check(lines.empty(), "a failure report comes alone");
      Check(end.op == "fmt" || end.op == "read start" || end.op == "startio",
            "a read fails as fmt, read start or startio");
    }
    return 0;
  }
  Check(fuzzing::LinesWritten().empty(), "a successful read writes nothing");
  Check(n >= 0 && n <= kLd, "rows within x");
  Check(p >= 0 && p <= kLd - 1, "columns within x");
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
