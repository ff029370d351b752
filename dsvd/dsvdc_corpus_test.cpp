// The QR iteration on the real matrices of the shared corpus: every matrix
// that the reader accepts is decomposed (info 0), and each one that the
// former rule (give up after 30 QR steps without a convergence) finished
// gives the same bits under the present rule: s, e, u, v and info.
//
// Each file is read by the program's own reader, hb2fullmx, in a forked child
// (the reader ends the process when it refuses a file), from a copy in a
// temporary directory; the child reports on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dsvd/dsvdc_internal.h"
#include "dsvd/hb2fullmx.h"
#include "recordio/units.h"
#include "tests/temp_dir.h"

namespace {

constexpr int kLd = 500;

// The child's report on a file the reader accepted.
struct Comparison {
  int info_former = -1;
  int info_present = -1;
  int same_bits = 0;
  int most_between = 0;
  int total = 0;
};

// Reads `path` (a copy of the file named "mx4fsvd" in the current directory)
// with hb2fullmx, reduces it once, runs the QR iteration on two copies of the
// result under the former and the present rule, and prints
// "compared <info former> <info present> <same bits> <most between> <total>".
// An empty matrix prints "empty"; a refused file ends the child.
void CompareRulesOnFile() {
  recordio::StartUnits();
  recordio::OpenUnit(3, "mx4fsvd");
  static double x[kLd * kLd];
  int n = 0, p = 0;
  const int nzmax = 250000, iunit = 3;
  hb2fullmx(&p, &n, &nzmax, &iunit, x);
  if (n < 1 || p < 1) {
    std::printf("empty\n");
    std::fflush(stdout);
    return;
  }
  std::vector<double> s(kLd + 1, 0.0), e(kLd + 1, 0.0), work(kLd + 1, 0.0);
  std::vector<double> u(kLd * kLd, 0.0), v(kLd * kLd, 0.0);
  const dsvdc_detail::Bidiagonal b = dsvdc_detail::ReduceToBidiagonal(
      x, kLd, n, p, s.data(), e.data(), u.data(), kLd, v.data(), kLd, work.data(), 11);
  std::vector<double> s2 = s, e2 = e, u2 = u, v2 = v;
  dsvdc_detail::QrOptions former;
  former.former_give_up_rule = true;
  const int info_former = dsvdc_detail::DiagonalizeBidiagonal(
      n, p, s.data(), e.data(), u.data(), kLd, v.data(), kLd, b, former);
  dsvdc_detail::QrCounts counts;
  const int info_present = dsvdc_detail::DiagonalizeBidiagonal(
      n, p, s2.data(), e2.data(), u2.data(), kLd, v2.data(), kLd, b, {.counts = &counts});
  const bool same = info_former == info_present && s == s2 && e == e2 &&
                    std::memcmp(u.data(), u2.data(), u.size() * sizeof(double)) == 0 &&
                    std::memcmp(v.data(), v2.data(), v.size() * sizeof(double)) == 0 &&
                    std::memcmp(s.data(), s2.data(), s.size() * sizeof(double)) == 0 &&
                    std::memcmp(e.data(), e2.data(), e.size() * sizeof(double)) == 0;
  std::printf("compared %d %d %d %d %d\n", info_former, info_present, same ? 1 : 0,
              counts.most_between, counts.total);
  std::fflush(stdout);
}

TEST(DsvdcCorpus, EveryAcceptedMatrixIsDecomposedAndFormerRunsKeepTheirBits) {
  const std::string corpus = testing_support::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no shared corpus beside the repository";
  const std::filesystem::path hb = std::filesystem::path(corpus) / "hb";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(hb))
    if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  int finished_former = 0;  // accepted matrices that the former rule finished
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.Join("mx4fsvd"), testing_support::ReadFile(file.string()));
    const testing_support::RunResult child = testing_support::RunInChild([&] {
      std::filesystem::current_path(dir.path());
      CompareRulesOnFile();
    });
    Comparison c;
    if (child.signal != 0 || child.exit_code != 0 ||
        std::sscanf(child.out.c_str(), "compared %d %d %d %d %d", &c.info_former, &c.info_present,
                    &c.same_bits, &c.most_between, &c.total) != 5)
      continue;  // refused, unreadable or empty: the oracle checks those endings
    EXPECT_EQ(0, c.info_present) << c.total << " QR steps, most " << c.most_between
                                 << " between two convergences";
    if (c.info_former == 0) {
      ++finished_former;
      EXPECT_EQ(1, c.same_bits);
    }
  }
  // A corpus without a matrix to compare would test nothing.
  EXPECT_GT(finished_former, 0);
}

}  // namespace
