// The real Harwell-Boeing files of the shared corpus, read through the record
// reader: the header under the fixed header format, then the pointers,
// indices and values under the formats that each file names. Their layouts
// cover glued fields, D exponents, 1P, blanks and lower case in formats,
// right-justified formats, short header lines, bare "0" values and files
// without a final line end. Each file's Frobenius norm is checked against the
// value listed in the corpus index, which was computed independently.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordio/read_statement.h"
#include "tests/hb_writer.h"
#include "tests/temp_dir.h"

namespace recordio {
namespace {

struct HbFile {
  const char* name;
  double norm;  // of the whole matrix (both triangles of a symmetric one); 0: not listed
  // What reading it as the program does (a four-line header) gives.
  enum Outcome { kReads, kFifthLineMisread, kNoValueFormat } outcome = kReads;
};

const HbFile kSetA[] = {
    {"west0479.rua", 7.1046e5},       {"west0067.rua", 13.1217},
    {"arc130.rua", 4.8878e5},         {"fs_183_6.rua", 1.1809e9},
    {"can_24.psa", 0, HbFile::kNoValueFormat},
    {"bcsstk01.rsa", 7.5218e9},       {"bcsstk02.rsa", 5.2872e4},
    {"lp_afiro.rra", 11.1935, HbFile::kFifthLineMisread},
    {"utm300.rua", 17.3205, HbFile::kFifthLineMisread},
    {"lund_a.rsa", 1.3897e9},         {"mhd416a.rua", 2868.41},
    {"g20.rua", 88.9944},             {"g4.rua", 17.4356},
    {"saylr1.rua", 8.8644e8},         {"sparskit_fem.hb", 1571.78},
    {"impcol_b.rua", 13.8904},        {"impcol_d.rua", 139.520},
    {"gre__115.rua", 7.24677},
    {"fidapm05.rua", 18.1053, HbFile::kFifthLineMisread},
    {"nos1.rsa", 1.33655e10},         {"bcsstm05_ns.rua", 4.59029},
    {"superlu_5x5.rua", 57.4978},     {"diag4.rua", 2.3108440016582685},
    {"addA2.hb", 10.34408},           {"kershaw_rua.hb", 8.24621},
};

// Beyond the program's limits (refused by the reader after the header), but
// their sections read all the same: (1P,5D16.9) with stray numbers in unused
// columns, lower-case formats, a file without a final line end.
const HbFile kSetB[] = {
    {"662_bus.rsa", 0}, {"linearized_qevp_B.hb", 0}, {"illc1033.rra", 0}, {"big.rua", 0},
};

struct Header {
  std::string mxtype, ptrfmt, indfmt, valfmt;
  int32_t n = 0, p = 0, nnzero = 0;
};

ReadError ReadHeader(RecordInput& in, Header* h) {
  auto f = Format::Parse(testing_support::kHbHeaderFormat);
  ReadStatement rs(in, *f);
  char title[72], key[8], mxtype[3], ptrfmt[16], indfmt[16], valfmt[20], rhsfmt[20];
  int32_t neltvl;
  rs.Text(title, sizeof title);
  rs.Text(key, sizeof key);
  rs.Text(mxtype, sizeof mxtype);
  rs.Integer(&h->n);
  rs.Integer(&h->p);
  rs.Integer(&h->nnzero);
  rs.Integer(&neltvl);
  rs.Text(ptrfmt, sizeof ptrfmt);
  rs.Text(indfmt, sizeof indfmt);
  rs.Text(valfmt, sizeof valfmt);
  rs.Text(rhsfmt, sizeof rhsfmt);
  h->mxtype.assign(mxtype, 3);
  h->ptrfmt.assign(ptrfmt, 16);
  h->indfmt.assign(indfmt, 16);
  h->valfmt.assign(valfmt, 20);
  return rs.Finish();
}

ReadError ReadIntegers(RecordInput& in, const Format& f, std::vector<int32_t>* v) {
  ReadStatement rs(in, f);
  for (int32_t& x : *v) rs.Integer(&x);
  return rs.Finish();
}

class HbCorpus : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::CorpusDir();
    if (dir_.empty()) GTEST_SKIP() << "the shared corpus (SHARED_DIR/corpus) is absent";
    dir_ += "/hb/";
  }
  std::string dir_;
};

// As the program reads: header, pointers, indices, values, with no thought of
// a fifth header line.
TEST_F(HbCorpus, ReadsAsTheProgramDoes) {
  for (const HbFile& file : kSetA) {
    SCOPED_TRACE(file.name);
    const std::string bytes = testing_support::ReadFile(dir_ + file.name);
    ASSERT_FALSE(bytes.empty());
    RecordInput in(bytes);
    Header h;
    ASSERT_EQ(ReadHeader(in, &h), ReadError::kNone);
    auto ptrfmt = Format::Parse(h.ptrfmt);
    auto indfmt = Format::Parse(h.indfmt);
    ASSERT_NE(ptrfmt, nullptr);
    ASSERT_NE(indfmt, nullptr);
    std::vector<int32_t> colptr(static_cast<size_t>(h.p) + 1);
    const ReadError pointers = ReadIntegers(in, *ptrfmt, &colptr);
    if (file.outcome == HbFile::kFifthLineMisread) {
      // Line 5 describes right-hand sides and begins with a letter.
      EXPECT_EQ(pointers, ReadError::kUnexpectedCharacter);
      continue;
    }
    ASSERT_EQ(pointers, ReadError::kNone);
    std::vector<int32_t> rowind(static_cast<size_t>(h.nnzero));
    ASSERT_EQ(ReadIntegers(in, *indfmt, &rowind), ReadError::kNone);
    auto valfmt = Format::Parse(h.valfmt);
    if (file.outcome == HbFile::kNoValueFormat) {
      // A pattern file leaves the value format blank: a format error.
      EXPECT_EQ(valfmt, nullptr);
      continue;
    }
    ASSERT_NE(valfmt, nullptr);
    ReadStatement rs(in, *valfmt);
    double v = 0;
    for (int32_t k = 0; k < h.nnzero; ++k) rs.Real(&v);
    EXPECT_EQ(rs.Finish(), ReadError::kNone);
  }
}

// Every section of every file, with the fifth header line stepped over where
// the file has one: pointers, indices and values must be consistent and give
// the listed norm.
TEST_F(HbCorpus, SectionsReadCorrectly) {
  std::vector<HbFile> files(std::begin(kSetA), std::end(kSetA));
  files.insert(files.end(), std::begin(kSetB), std::end(kSetB));
  for (const HbFile& file : files) {
    SCOPED_TRACE(file.name);
    const std::string bytes = testing_support::ReadFile(dir_ + file.name);
    // Line 2 says how many lines of right-hand sides follow the values.
    int32_t cards[5] = {0, 0, 0, 0, 0};
    {
      RecordInput probe(bytes);
      auto f = Format::Parse("(/,5I14)");
      ReadStatement rs(probe, *f);
      for (int32_t& c : cards) rs.Integer(&c);
      ASSERT_EQ(rs.Finish(), ReadError::kNone);
    }
    RecordInput in(bytes);
    Header h;
    ASSERT_EQ(ReadHeader(in, &h), ReadError::kNone);
    ASSERT_GT(h.n, 0);
    ASSERT_GT(h.p, 0);
    if (cards[4] > 0) {
      auto skip = Format::Parse("()");
      ReadStatement rs(in, *skip);
      ASSERT_EQ(rs.Finish(), ReadError::kNone);
    }
    std::vector<int32_t> colptr(static_cast<size_t>(h.p) + 1);
    std::vector<int32_t> rowind(static_cast<size_t>(h.nnzero));
    ASSERT_EQ(ReadIntegers(in, *Format::Parse(h.ptrfmt), &colptr), ReadError::kNone);
    ASSERT_EQ(ReadIntegers(in, *Format::Parse(h.indfmt), &rowind), ReadError::kNone);
    EXPECT_EQ(colptr.front(), 1);
    EXPECT_EQ(colptr.back(), h.nnzero + 1);
    for (size_t j = 0; j + 1 < colptr.size(); ++j) ASSERT_LE(colptr[j], colptr[j + 1]) << j;
    for (int32_t r : rowind) ASSERT_TRUE(r >= 1 && r <= h.n) << r;
    if (file.outcome == HbFile::kNoValueFormat) continue;

    std::vector<double> values(static_cast<size_t>(h.nnzero));
    {
      auto valfmt = Format::Parse(h.valfmt);
      ASSERT_NE(valfmt, nullptr);
      ReadStatement rs(in, *valfmt);
      for (double& v : values) rs.Real(&v);
      ASSERT_EQ(rs.Finish(), ReadError::kNone);
    }
    const bool symmetric = h.mxtype[1] == 'S' || h.mxtype[1] == 's';
    double sum = 0;
    for (size_t j = 0; j + 1 < colptr.size(); ++j) {
      for (int32_t k = colptr[j]; k < colptr[j + 1]; ++k) {
        const double v = values[static_cast<size_t>(k - 1)];
        const bool off_diagonal = rowind[static_cast<size_t>(k - 1)] != static_cast<int32_t>(j + 1);
        sum += (symmetric && off_diagonal ? 2 : 1) * v * v;
      }
    }
    EXPECT_TRUE(std::isfinite(sum));
    if (file.norm != 0) {
      EXPECT_NEAR(std::sqrt(sum), file.norm, 1e-4 * file.norm);
    }
  }
}

// The same files with CR LF line ends read the same numbers.
TEST_F(HbCorpus, CrLfCopiesReadAlike) {
  for (const char* name : {"utm300.rua", "arc130.rua", "g4.rua", "impcol_b.rua"}) {
    SCOPED_TRACE(name);
    const std::string lf = testing_support::ReadFile(dir_ + name);
    std::string crlf;
    for (char c : lf) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    RecordInput a(lf), b(crlf);
    Header ha, hb;
    ASSERT_EQ(ReadHeader(a, &ha), ReadError::kNone);
    ASSERT_EQ(ReadHeader(b, &hb), ReadError::kNone);
    EXPECT_EQ(ha.valfmt, hb.valfmt);
    // Everything after the header as reals under the value format, as far as
    // the shorter of the two runs goes.
    auto f = Format::Parse(ha.valfmt);
    ASSERT_NE(f, nullptr);
    ReadStatement ra(a, *f), rb(b, *f);
    for (int k = 0; k < 2 * ha.nnzero; ++k) {
      double x = 0, y = 1;
      ra.Real(&x);
      rb.Real(&y);
      if (ra.error() != ReadError::kNone || rb.error() != ReadError::kNone) break;
      ASSERT_EQ(x, y) << k;
    }
    EXPECT_EQ(ra.Finish(), rb.Finish());
  }
}

}  // namespace
}  // namespace recordio
