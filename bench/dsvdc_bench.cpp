// Times dsvdc alone (job 11, leading dimensions 500, as the program calls it)
// on a matrix read from a binary file: int32 n, int32 p, then the n x p values
// column by column. Prints, as "key value" lines in seconds, the best
// wall-clock time of the runs with the times of its two phases, and the best
// processor time (which a busy machine disturbs less), info, and the QR steps
// taken (in all, and the most between two convergences).
// usage: dsvdc_bench MATRIX [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "dsvd/dsvdc.h"
#include "dsvd/dsvdc_internal.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MATRIX [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  int32_t dims[2];
  if (std::fread(dims, sizeof dims, 1, f) != 1) return 1;
  const int n = dims[0];
  const int p = dims[1];
  constexpr int ld = 500;
  if (n < 1 || p < 1 || n > ld || p > ld) return 1;
  std::vector<double> x0(static_cast<size_t>(ld) * ld, 0.0);
  for (int j = 0; j < p; ++j)
    if (std::fread(&x0[static_cast<size_t>(j) * ld], sizeof(double), n, f) !=
        static_cast<size_t>(n))
      return 1;
  std::fclose(f);

  std::vector<double> x(x0.size()), u(x0.size()), v(x0.size()), s(ld + 1), e(ld + 1), work(ld + 1);
  double best = 1e30, best_reduce = 0, best_qr = 0, best_cpu = 1e30;
  auto cpu_now = [] {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
  };
  int info = 0;
  dsvdc_detail::QrCounts counts;
  using Clock = std::chrono::steady_clock;
  for (int r = 0; r < runs; ++r) {
    x = x0;
    // The two phases exactly as dsvdc runs them, timed apart.
    const double c0 = cpu_now();
    const auto t0 = Clock::now();
    const dsvdc_detail::Bidiagonal b = dsvdc_detail::ReduceToBidiagonal(
        x.data(), ld, n, p, s.data(), e.data(), u.data(), ld, v.data(), ld, work.data(), 11);
    const auto t1 = Clock::now();
    info = dsvdc_detail::DiagonalizeBidiagonal(n, p, s.data(), e.data(), u.data(), ld, v.data(), ld,
                                               b, nullptr, {}, &counts);
    const auto t2 = Clock::now();
    best_cpu = std::min(best_cpu, cpu_now() - c0);
    const double total = std::chrono::duration<double>(t2 - t0).count();
    if (total < best) {
      best = total;
      best_reduce = std::chrono::duration<double>(t1 - t0).count();
      best_qr = std::chrono::duration<double>(t2 - t1).count();
    }
  }
  // One call through the public entry, to check it agrees with the phases.
  std::vector<double> s2(ld + 1);
  x = x0;
  const int ldx = ld, job = 11;
  int info2 = 0;
  dsvdc(x.data(), &ldx, &n, &p, s2.data(), e.data(), u.data(), &ldx, v.data(), &ldx, work.data(),
        &job, &info2);
  const bool same = std::equal(s.begin(), s.begin() + std::min(n + 1, p), s2.begin());
  std::printf(
      "dsvdc %.6f\nreduce %.6f\nqr %.6f\ndsvdc_cpu %.6f\ninfo %d\nsame %d\nqr_steps %d\n"
      "qr_most_between %d\n",
      best, best_reduce, best_qr, best_cpu, info, same ? 1 : 0, counts.total, counts.most_between);
  return 0;
}
