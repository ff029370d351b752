// Reading speed of the record reader on the largest matrix file dsvd takes:
// a dense 500 x 499 matrix (249,500 entries) stored by columns in the
// Harwell-Boeing layout, pointers under (10I8), row indices under (20I4) and
// values under (3E26.18), generated in memory. Reported in MB/s of file text;
// the target for the whole read is 250 MB/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "dsvd/hb_reader.h"
#include "recordio/read_statement.h"

namespace {

constexpr int kRows = 500;
constexpr int kColumns = 499;
constexpr int kEntries = kRows * kColumns;

struct MatrixFile {
  std::string text;
  size_t header_end = 0, pointers_end = 0, indices_end = 0;
};

// Writes `count` items of `width` characters each, `per_line` to a line.
template <typename Write>
void Section(std::string* out, int count, int per_line, Write write) {
  for (int k = 0; k < count; ++k) {
    write(out, k);
    if ((k + 1) % per_line == 0 || k + 1 == count) *out += '\n';
  }
}

const MatrixFile& File() {
  static const MatrixFile file = [] {
    MatrixFile f;
    char buf[96];
    f.text += "Dense 500 x 499 test matrix" + std::string(45, ' ') + "DENSE499\n";
    std::snprintf(buf, sizeof buf, "%14d%14d%14d%14d%14d\n", 0, 50, 12475, 83167, 0);
    f.text += buf;
    std::snprintf(buf, sizeof buf, "RUA%11s%14d%14d%14d%14d\n", "", kRows, kColumns, kEntries, 0);
    f.text += buf;
    f.text += "(10I8)          (20I4)          (3E26.18)           \n";
    f.header_end = f.text.size();
    Section(&f.text, kColumns + 1, 10, [](std::string* out, int k) {
      char b[16];
      std::snprintf(b, sizeof b, "%8d", k * kRows + 1);
      *out += b;
    });
    f.pointers_end = f.text.size();
    Section(&f.text, kEntries, 20, [](std::string* out, int k) {
      char b[16];
      std::snprintf(b, sizeof b, "%4d", k % kRows + 1);
      *out += b;
    });
    f.indices_end = f.text.size();
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Section(&f.text, kEntries, 3, [&](std::string* out, int) {
      char b[40];
      std::snprintf(b, sizeof b, "%26.18E", dist(rng) * 1e3);
      *out += b;
    });
    return f;
  }();
  return file;
}

// The whole read as the matrix reader makes it: header, pointers, indices,
// values.
void BM_ReadMatrixFile(benchmark::State& state) {
  const MatrixFile& f = File();
  const auto header = recordio::Format::Parse(hb::kHeaderFormat);
  std::vector<int32_t> colptr(kColumns + 1), rowind(kEntries);
  std::vector<double> values(kEntries);
  for (auto _ : state) {
    recordio::RecordInput in(f.text);
    char title[72], key[8], mxtype[3], ptrfmt[16], indfmt[16], valfmt[20], rhsfmt[20];
    int32_t n, p, nnzero, neltvl;
    {
      recordio::ReadStatement rs(in, *header);
      rs.Text(title, sizeof title);
      rs.Text(key, sizeof key);
      rs.Text(mxtype, sizeof mxtype);
      rs.Integer(&n);
      rs.Integer(&p);
      rs.Integer(&nnzero);
      rs.Integer(&neltvl);
      rs.Text(ptrfmt, sizeof ptrfmt);
      rs.Text(indfmt, sizeof indfmt);
      rs.Text(valfmt, sizeof valfmt);
      rs.Text(rhsfmt, sizeof rhsfmt);
      if (rs.Finish() != recordio::ReadError::kNone) state.SkipWithError("header");
    }
    auto read_integers = [&](const char* text, size_t len, int32_t* out, int count) {
      const auto fmt = recordio::Format::Parse(std::string_view(text, len));
      recordio::ReadStatement rs(in, *fmt);
      for (int k = 0; k < count; ++k) rs.Integer(&out[k]);
      if (rs.Finish() != recordio::ReadError::kNone) state.SkipWithError("integers");
    };
    read_integers(ptrfmt, sizeof ptrfmt, colptr.data(), p + 1);
    read_integers(indfmt, sizeof indfmt, rowind.data(), nnzero);
    {
      const auto fmt = recordio::Format::Parse(std::string_view(valfmt, sizeof valfmt));
      recordio::ReadStatement rs(in, *fmt);
      for (int k = 0; k < nnzero; ++k) rs.Real(&values[static_cast<size_t>(k)]);
      if (rs.Finish() != recordio::ReadError::kNone) state.SkipWithError("values");
    }
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(f.text.size()));
  state.counters["file_bytes"] = static_cast<double>(f.text.size());
}
BENCHMARK(BM_ReadMatrixFile)->Unit(benchmark::kMillisecond);

// One section on its own: the part of the file from `begin` to `end` read as
// `count` values under `format`.
template <bool kReal>
void ReadSection(benchmark::State& state, size_t begin, size_t end, const char* format,
                 int count) {
  const MatrixFile& f = File();
  const std::string_view section(f.text.data() + begin, end - begin);
  const auto fmt = recordio::Format::Parse(format);
  std::vector<int32_t> ints(static_cast<size_t>(count));
  std::vector<double> reals(static_cast<size_t>(count));
  for (auto _ : state) {
    recordio::RecordInput in(section);
    recordio::ReadStatement rs(in, *fmt);
    for (int k = 0; k < count; ++k) {
      if constexpr (kReal) rs.Real(&reals[static_cast<size_t>(k)]);
      else rs.Integer(&ints[static_cast<size_t>(k)]);
    }
    if (rs.Finish() != recordio::ReadError::kNone) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(reals.data());
    benchmark::DoNotOptimize(ints.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(section.size()));
  state.counters["section_bytes"] = static_cast<double>(section.size());
}

void BM_ReadPointers(benchmark::State& state) {
  ReadSection<false>(state, File().header_end, File().pointers_end, "(10I8)", kColumns + 1);
}
void BM_ReadIndices(benchmark::State& state) {
  ReadSection<false>(state, File().pointers_end, File().indices_end, "(20I4)", kEntries);
}
void BM_ReadValues(benchmark::State& state) {
  ReadSection<true>(state, File().indices_end, File().text.size(), "(3E26.18)", kEntries);
}
BENCHMARK(BM_ReadPointers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadIndices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadValues)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
