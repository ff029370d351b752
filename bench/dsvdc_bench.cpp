// Times dsvdc alone (job 11, leading dimensions 500, as the program calls it)
// on a matrix read from a binary file: int32 n, int32 p, then the n x p values
// column by column. Prints, as "key value" lines in seconds, the best
// wall-clock time of the runs with the times of its two phases, and the best
// processor time (which a busy machine disturbs less), info, and the QR steps
// taken (in all, and the most between two convergences); then the best
// wall-clock and processor times of the public entry, dsvdc itself, which
// adds to the phases the look at the range of the matrix and, near either
// end, its scaling by a power of two ("entry", "entry_cpu").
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

namespace {

constexpr int ld = 500;
using Clock = std::chrono::steady_clock;

double CpuNow() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The matrix of the file, in an ld x ld array; false when the file cannot be
// read or its sizes do not fit.
bool ReadMatrix(const char* path, int* n, int* p, std::vector<double>* x0) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::perror(path);
    return false;
  }
  int32_t dims[2];
  bool ok = std::fread(dims, sizeof dims, 1, f) == 1;
  *n = dims[0];
  *p = dims[1];
  ok = ok && *n >= 1 && *p >= 1 && *n <= ld && *p <= ld;
  x0->assign(static_cast<size_t>(ld) * ld, 0.0);
  for (int j = 0; ok && j < *p; ++j)
    ok = std::fread(&(*x0)[static_cast<size_t>(j) * ld], sizeof(double), *n, f) ==
         static_cast<size_t>(*n);
  std::fclose(f);
  return ok;
}

// The scratch of one call.
struct Arrays {
  std::vector<double> x, u, v, s, e, work;
  Arrays() : x(ld * ld), u(ld * ld), v(ld * ld), s(ld + 1), e(ld + 1), work(ld + 1) {}
};

struct PhaseTimes {
  double best = 1e30, reduce = 0, qr = 0, cpu = 1e30;
  int info = 0;
  dsvdc_detail::QrCounts counts;
};

// The two phases exactly as dsvdc runs them, timed apart; the best of runs.
PhaseTimes TimePhases(const std::vector<double>& x0, int n, int p, int runs, Arrays& a) {
  PhaseTimes t;
  for (int r = 0; r < runs; ++r) {
    a.x = x0;
    const double c0 = CpuNow();
    const auto t0 = Clock::now();
    const dsvdc_detail::Bidiagonal b =
        dsvdc_detail::ReduceToBidiagonal(a.x.data(), ld, n, p, a.s.data(), a.e.data(), a.u.data(),
                                         ld, a.v.data(), ld, a.work.data(), 11);
    const auto t1 = Clock::now();
    t.info = dsvdc_detail::DiagonalizeBidiagonal(n, p, a.s.data(), a.e.data(), a.u.data(), ld,
                                                 a.v.data(), ld, b, {.counts = &t.counts});
    const auto t2 = Clock::now();
    t.cpu = std::min(t.cpu, CpuNow() - c0);
    if (Seconds(t0, t2) < t.best) {
      t.best = Seconds(t0, t2);
      t.reduce = Seconds(t0, t1);
      t.qr = Seconds(t1, t2);
    }
  }
  return t;
}

struct EntryTimes {
  double best = 1e30, cpu = 1e30;
  int info = 0;
};

// The public entry, dsvdc itself; the best of runs.
EntryTimes TimeEntry(const std::vector<double>& x0, int n, int p, int runs, Arrays& a) {
  EntryTimes t;
  const int ldx = ld, job = 11;
  for (int r = 0; r < runs; ++r) {
    a.x = x0;
    const double c0 = CpuNow();
    const auto t0 = Clock::now();
    dsvdc(a.x.data(), &ldx, &n, &p, a.s.data(), a.e.data(), a.u.data(), &ldx, a.v.data(), &ldx,
          a.work.data(), &job, &t.info);
    t.best = std::min(t.best, Seconds(t0, Clock::now()));
    t.cpu = std::min(t.cpu, CpuNow() - c0);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MATRIX [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  int n = 0, p = 0;
  std::vector<double> x0;
  if (!ReadMatrix(argv[1], &n, &p, &x0)) return 1;
  Arrays phases, entry;
  const PhaseTimes t = TimePhases(x0, n, p, runs, phases);
  const EntryTimes te = TimeEntry(x0, n, p, runs, entry);
  // The values of the entry are those of the phases unless it scaled the
  // matrix.
  const bool same = std::equal(phases.s.begin(), phases.s.begin() + std::min(n + 1, p),
                               entry.s.begin());
  std::printf(
      "dsvdc %.6f\nreduce %.6f\nqr %.6f\ndsvdc_cpu %.6f\ninfo %d\nsame %d\nqr_steps %d\n"
      "qr_most_between %d\nentry %.6f\nentry_cpu %.6f\nentry_info %d\n",
      t.best, t.reduce, t.qr, t.cpu, t.info, same ? 1 : 0, t.counts.total, t.counts.most_between,
      te.best, te.cpu, te.info);
  return 0;
}
