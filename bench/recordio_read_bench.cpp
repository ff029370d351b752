// Reading speed of the record reader on the largest matrix file dsvd takes:
// a dense 500 x 499 matrix (249,500 entries) stored by columns in the
// Harwell-Boeing layout, pointers under (10I8), row indices under (20I4) and
// values under (3E26.18), generated in memory. Reported in MB/s of file text;
// the target for the whole read is 250 MB/s. The sections of the whole-run
// benchmark's file (bench_matrices.py written by dsvd_oracle.write_hb: indices
// under (10I8), values in [-1, 1] under (3E26.17)) are timed on their own too.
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

// The layout of one file: the row indices' and the values' formats.
struct Layout {
  const char* index_format;  // "(20I4)"
  const char* index_printf;  // "%4d"
  int indices_per_line;
  const char* value_format;  // "(3E26.18)"
  const char* value_printf;  // "%26.18E"
  double value_scale;        // values uniform in [-scale, scale]
};

constexpr Layout kReaderLayout = {"(20I4)", "%4d", 20, "(3E26.18)", "%26.18E", 1e3};
constexpr Layout kWholeRunLayout = {"(10I8)", "%8d", 10, "(3E26.17)", "%26.17E", 1.0};

MatrixFile MakeFile(const Layout& layout) {
  MatrixFile f;
  char buf[96];
  f.text += "Dense 500 x 499 test matrix" + std::string(45, ' ') + "DENSE499\n";
  std::snprintf(buf, sizeof buf, "%14d%14d%14d%14d%14d\n", 0, 50, 12475, 83167, 0);
  f.text += buf;
  std::snprintf(buf, sizeof buf, "RUA%11s%14d%14d%14d%14d\n", "", kRows, kColumns, kEntries, 0);
  f.text += buf;
  std::snprintf(buf, sizeof buf, "%-16s%-16s%-20s%-20s\n", "(10I8)", layout.index_format,
                layout.value_format, "");
  f.text += buf;
  f.header_end = f.text.size();
  Section(&f.text, kColumns + 1, 10, [](std::string* out, int k) {
    char b[16];
    std::snprintf(b, sizeof b, "%8d", k * kRows + 1);
    *out += b;
  });
  f.pointers_end = f.text.size();
  Section(&f.text, kEntries, layout.indices_per_line, [&](std::string* out, int k) {
    char b[16];
    std::snprintf(b, sizeof b, layout.index_printf, k % kRows + 1);
    *out += b;
  });
  f.indices_end = f.text.size();
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  Section(&f.text, kEntries, 3, [&](std::string* out, int) {
    char b[40];
    std::snprintf(b, sizeof b, layout.value_printf, dist(rng) * layout.value_scale);
    *out += b;
  });
  return f;
}

const MatrixFile& File() {
  static const MatrixFile file = MakeFile(kReaderLayout);
  return file;
}
const MatrixFile& WholeRunFile() {
  static const MatrixFile file = MakeFile(kWholeRunLayout);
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

enum class Part { kPointers, kIndices, kValues };

// One section of a file on its own, read under `format`; the indices and
// values sections are the whole-run file's when `whole_run`.
void ReadSection(benchmark::State& state, bool whole_run, Part part, const char* format) {
  const MatrixFile& f = whole_run ? WholeRunFile() : File();
  const size_t begin = part == Part::kPointers  ? f.header_end
                       : part == Part::kIndices ? f.pointers_end
                                                : f.indices_end;
  const size_t end = part == Part::kPointers  ? f.pointers_end
                     : part == Part::kIndices ? f.indices_end
                                              : f.text.size();
  const int count = part == Part::kPointers ? kColumns + 1 : kEntries;
  const std::string_view section(f.text.data() + begin, end - begin);
  const auto fmt = recordio::Format::Parse(format);
  std::vector<int32_t> ints(static_cast<size_t>(count));
  std::vector<double> reals(static_cast<size_t>(count));
  size_t plain = 0;
  for (auto _ : state) {
    recordio::RecordInput in(section);
    recordio::ReadStatement rs(in, *fmt);
    for (int k = 0; k < count; ++k) {
      if (part == Part::kValues) rs.Real(&reals[static_cast<size_t>(k)]);
      else rs.Integer(&ints[static_cast<size_t>(k)]);
    }
    if (rs.Finish() != recordio::ReadError::kNone) state.SkipWithError("read failed");
    plain = rs.plain_fields();
    benchmark::DoNotOptimize(reals.data());
    benchmark::DoNotOptimize(ints.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(section.size()));
  state.counters["section_bytes"] = static_cast<double>(section.size());
  state.counters["plain_fields"] = static_cast<double>(plain);
}

BENCHMARK_CAPTURE(ReadSection, Pointers, false, Part::kPointers, "(10I8)")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadSection, Indices, false, Part::kIndices, "(20I4)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadSection, Values, false, Part::kValues, "(3E26.18)")
    ->Unit(benchmark::kMillisecond);
// The whole-run file's sections: indices under (10I8), values under (3E26.17).
BENCHMARK_CAPTURE(ReadSection, WholeRunIndices, true, Part::kIndices, "(10I8)")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadSection, WholeRunValues, true, Part::kValues, "(3E26.17)")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
