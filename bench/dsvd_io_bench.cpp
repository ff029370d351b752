// Times the writing of dsvd's results file for a 500 x 499 run: the dimension
// line and the U (500 x 500), V (499 x 499) and S (499) sections, through the
// program's own unit, buffer and D16.8 field code, into a file under $TMPDIR
// (or /tmp). Prints the file size, the best and median time of the
// repetitions, and the rate in MB/s (10^6 bytes per second).
//
// Usage: dsvd_io_bench [repetitions]   (default 15)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recordio/list_line.h"
#include "recordio/units.h"
#include "recordio/write_statement.h"

namespace {

constexpr int kRows = 500, kCols = 499, kLd = 500;

// Values spread over many magnitudes and both signs, like singular vectors.
std::vector<double> Values(size_t count, double seed) {
  std::vector<double> values(count);
  for (size_t k = 0; k < count; ++k) {
    // The decay's exponent is negated as a double: k % 37 is unsigned.
    values[k] = std::sin(seed + 0.7 * k) * std::exp(-0.3 * static_cast<double>(k % 37));
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 15;
  const char* tmp = std::getenv("TMPDIR");
  static std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/dsvd_io_bench." +
                            std::to_string(getpid()) + ".svd_mxs";
  recordio::StartUnits();
  const std::vector<double> u = Values(static_cast<size_t>(kLd) * kLd, 1.0);
  const std::vector<double> v = Values(static_cast<size_t>(kLd) * kLd, 2.0);
  const std::vector<double> s = Values(kLd, 3.0);

  std::vector<double> seconds;
  long long size = 0;
  for (int rep = 0; rep < repetitions; ++rep) {
    unlink(path.c_str());
    const auto start = std::chrono::steady_clock::now();
    recordio::OpenUnit(7, path.c_str());
    recordio::WriteListLine(
        7, recordio::ListLine().Text("  Dimension").Integer(kRows).Text(" X").Integer(kCols));
    recordio::WriteSection(7, 'U', u.data(), kLd, kRows, kRows);
    recordio::WriteSection(7, 'V', v.data(), kLd, kCols, kCols);
    recordio::WriteSection(7, 'S', s.data(), 1, 1, kCols);
    recordio::CloseUnit(7);
    const auto end = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(end - start).count());
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::fseek(f, 0, SEEK_END);
      size = std::ftell(f);
      std::fclose(f);
    }
  }
  unlink(path.c_str());
  std::sort(seconds.begin(), seconds.end());
  const double best = seconds.front(), median = seconds[seconds.size() / 2];
  std::printf("write results 500 x 499: %lld bytes, best %.1f ms (%.0f MB/s), median %.1f ms (%.0f MB/s), %d runs\n",
              size, best * 1e3, size / best / 1e6, median * 1e3, size / median / 1e6, repetitions);
  return 0;
}
