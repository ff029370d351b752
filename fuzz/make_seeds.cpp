// Builds the seed corpora of the fuzz targets from the project's own test
// writers: small, valid inputs of every shape the readers know, from which
// the fuzzer starts mutating. Usage: fuzz_make_seeds <dir>; writes
// <dir>/record_reader, <dir>/hb_reader, <dir>/compound, <dir>/chm and
// <dir>/lzx_oracle.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cfb_writer.h"
#include "tests/chm_builder.h"
#include "tests/hb_writer.h"
#include "tests/lzx_encoder.h"

namespace fs = std::filesystem;
using testing_support::CfbWriter;
using testing_support::HbFile;
using testing_support::HbFromRows;
using testing_support::PatternBytes;
using testing_support::WithCrLf;
using testing_support::WriteHb;

namespace {

// Creates the directory and any parents on each call, so the seed functions need not. The file is
// opened in binary and truncated, so carriage returns and NUL bytes are written unchanged and an
// older seed of the same name is replaced.
void Write(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void RecordReaderSeeds(const fs::path& dir) {
  // calls, format, data (record_reader_fuzzer.cpp).
  const char* kSeeds[][2] = {
      {"II", "IIII\n(2I4)\n12345678\n   1   2\n"},
      {"blank_zero", "II\n(BZ,I3,BN,I3)\n1 21 2\n"},
      {"reals", "RRRRRR\n(F10.1,E10.3,D10.2,G10.3,F10.0,E10.3E2)\n        15       1.5  1.5d+2     1.5+2    -1.5E2   1.5-3\n"},
      {"scale", "RRR/RR\n(1P,E10.3,-2PF10.2)\n       1.5     1.5E2\n  12345678      9.99\n"},
      {"header", "T72T8T3IIIIT16T16T20T20\n(A72,A8,/,/,A3,11X,4I14,/,2A16,2A20)\n"
                 "Test matrix                                                             TEST    \n"
                 "             3             1             1             1             0\n"
                 "RUA                        2             2             3             0\n"
                 "(3I4)           (3I4)           (3E20.12)           \n"},
      {"reversion", "IIIIIIIIII\n(I2,2(I3,1X))\n 1  2   3 \n 4  5   6 \n 7  8   9 \n10\n"},
      {"positions", "IITIR\n(T5,I2,TL4,I2,TR1,A3,5X,I1,:,F5.2)\nabcd12efghij5 1.25\n"},
      {"commas", "IIRR\n(4I10)\n1,2,\n3.5,-4e1,\n"},
      {"short_lines", "RRRRRR/RR\n(3E20.12)\n  0.1E+01\n\n  0.3E+01  0.4E+01\n"},
      {"crlf", "IIR\n(2I4,F8.2)\r\n   1   2    3.25\r\n"},
      {"logical_octal_hex", "IIII\n(L2,O4,Z8,I2)\n T  17FFFFFFFF-1\n"},
      {"slash_colon", "I/I\n(I2,/,I2,:,/)\n 1\n 2\n 3\n"},
      {"no_line_end", "IRI\n(I3,F4.1,I3)\n  1 2.5  3"},
  };
  for (const auto& s : kSeeds) Write(dir, s[0], s[1]);
}

void HbReaderSeeds(const fs::path& dir) {
  const std::vector<std::vector<double>> k3x2 = {{1, 0}, {0, 2.5}, {-3, 4e-20}};
  Write(dir, "dense_3x2", WriteHb(HbFromRows(k3x2)));
  Write(dir, "dense_3x2_crlf", WithCrLf(WriteHb(HbFromRows(k3x2))));
  // The writer's layout fields must agree with the formats written into the header. (4I3) is four
  // integers of width 3 per line, and (1P,2E12.4) is two values of width 12, printed with %12.4E.
  HbFile narrow = HbFromRows({{1, 2, 3}, {4, 5, 6}});
  narrow.ptrfmt = "(4I3)";
  narrow.indfmt = "(4I3)";
  narrow.valfmt = "(1P,2E12.4)";
  narrow.ints_per_line = 4;
  narrow.int_width = 3;
  narrow.values_per_line = 2;
  narrow.value_printf = "%12.4E";
  Write(dir, "narrow_formats", WriteHb(narrow));
  HbFile empty;
  // No columns and a single pointer of 1, which CheckPointers accepts, since its range is 1 to
  // nnzero+1, that is 1 to 1.
  empty.colptr = {1};
  Write(dir, "empty", WriteHb(empty));
  HbFile repeated = HbFromRows({{1, 0}, {0, 1}});
  // Column 1 takes entries 1 and 2, both in row 1, and column 2 takes entry 3 in row 2. Expand
  // adds 1e16 and then -1e16 into x(1,1), which gives exactly 0.
  repeated.colptr = {1, 3, 4};
  repeated.rowind = {1, 1, 2};
  repeated.values = {1e16, -1e16, 1};
  Write(dir, "repeated_entries", WriteHb(repeated));
  HbFile symmetric = HbFromRows({{2, 0}, {1, 3}});
  // The same kind of matrix with a type field other than RUA.
  symmetric.type = "RSA";
  Write(dir, "symmetric", WriteHb(symmetric));
  testing_support::TwoByTwo fixed_columns;
  fixed_columns.rhsfmt = "";  // line 4 ends after the value format
  Write(dir, "fixed_columns", fixed_columns.Text());
}

void CompoundSeeds(const fs::path& dir) {
  // Both versions carry streams of 300, 100, 5000, 64 and 0 bytes. Only the 5000-byte stream is
  // past the 4096-byte cut-off. The seeds also set nonzero state bits and a creation time.
  for (int version : {3, 4}) {
    CfbWriter w(CfbWriter::Options{version, 0, false});
    const uint32_t storage = w.AddStorage(CfbWriter::kRoot, u"Dir");
    w.AddStream(storage, u"Inner", PatternBytes(300, 1));
    const uint32_t deeper = w.AddStorage(storage, u"Deeper");
    w.AddStream(deeper, u"\x05SummaryInformation", PatternBytes(100, 2));
    w.AddStream(CfbWriter::kRoot, u"Big", PatternBytes(5000, 3));
    w.AddStream(CfbWriter::kRoot, u"Small", PatternBytes(64, 4));
    w.AddStream(CfbWriter::kRoot, u"Empty", "");
    w.AddStorage(CfbWriter::kRoot, u"EmptyStorage");
    w.entry(CfbWriter::kRoot).state_bits = 3;
    w.entry(storage).creation_time = 0x01D0000000000000;
    Write(dir, "v" + std::to_string(version), w.Build().bytes);
  }
  {
    // Sectors of the streams interleaved, and FAT sectors past the header's
    // 109, so that the DIFAT has sectors of its own.
    CfbWriter w(CfbWriter::Options{3, 120, true});
    // Streams S0 to S5 of 0, 700, up to 3500 bytes.
    for (int i = 0; i < 6; ++i)
      w.AddStream(CfbWriter::kRoot, u"S" + std::u16string(1, u'0' + i), PatternBytes(700 * i, i));
    Write(dir, "v3_difat_interleaved", w.Build().bytes);
  }
  {
    CfbWriter w;
    // Names that are not plain path components: a dot pair, slashes and backslashes, and
    // characters outside ASCII.
    w.AddStream(CfbWriter::kRoot, u"..", "dots");
    w.AddStream(CfbWriter::kRoot, u"a/b\\c", "slashes");
    w.AddStream(CfbWriter::kRoot, u"\u4E2D\u00E9", "wide");
    Write(dir, "odd_names", w.Build().bytes);
  }
}

void ChmSeeds(const fs::path& dir) {
  using testing_support::BuildChmFiles;
  using testing_support::BuildOptions;
  // The same entries are built in three layouts, including names ending in "/" and an empty file.
  const std::vector<testing_support::FileSpec> files = {
      {"/", ""},
      {"/#SYSTEM", PatternBytes(40, 1)},
      {"/html/", ""},
      {"/html/index.htm", "<html>index</html>"},
      {"/html/empty.htm", ""},
      {"/images/a.gif", PatternBytes(300, 2)},
  };
  Write(dir, "plain", BuildChmFiles(files).bytes);
  BuildOptions at_end;
  at_end.directory_at_end = true;
  Write(dir, "directory_at_end", BuildChmFiles(files, at_end).bytes);
  BuildOptions small_chunks;
  small_chunks.entries_per_chunk = 2;
  small_chunks.add_index_chunk = true;
  Write(dir, "chunk_chain", BuildChmFiles(files, small_chunks).bytes);
}

}  // namespace

// lzx_oracle_fuzzer.cpp's input: window, interval, flags, length, one
// reset table entry per frame, then the LZX data, from the test encoder.
void LzxOracleSeeds(const fs::path& dir) {
  // Each seed gives the encoder's settings and the section's length. reset_entries false stands
  // for a reset table without entries.
  struct Seed {
    const char* name;
    unsigned window_bits, interval_frames;
    std::vector<int> types;
    uint32_t block_size;
    int32_t e8_size;
    uint32_t length;
    bool reset_entries;
  };
  const Seed seeds[] = {
      {"verbatim", 16, 2, {1}, 0x8000, 0, 70000, true},
      {"aligned_uncompressed_e8", 15, 1, {2, 3, 1}, 5000, 3000000, 60000, true},
      {"odd_uncompressed_blocks", 17, 4, {3, 1}, 999, 0, 100000, true},
      {"span_info_short_frame_e8", 16, 2, {1, 2}, 9000, 70000, 40005, false},
  };
  for (const Seed& seed : seeds) {
    std::string section;
    // The generator starts from a fixed value, so every run writes the same seeds.
    uint32_t x = 1;
    while (section.size() < seed.length) {
      x = x * 1103515245 + 12345;
      const uint32_t r = x >> 16;
      // About one step in seventeen appends an 0xE8 byte and four more.
      if (r % 17 == 0)
        section += std::string("\xE8") + static_cast<char>(r) + static_cast<char>(r >> 3) + '\0' + '\0';
      else
        section += "word" + std::to_string(r % 97) + (r % 5 == 0 ? "\n" : " ");
    }
    // The last word can overrun the length, so the section is cut back to exactly seed.length
    // bytes.
    section.resize(seed.length);
    const uint64_t interval = uint64_t{seed.interval_frames} << 15;
    std::string padded = section;
    // The section is padded with zeros to whole reset intervals of interval_frames times 32768
    // bytes. For example, "verbatim" has 70000 bytes and an interval of 65536, so it pads to
    // 131072.
    padded.resize((padded.size() + interval - 1) / interval * interval, '\0');
    testing_support::LzxEncodeOptions o;
    o.window_bits = seed.window_bits;
    o.reset_interval_frames = seed.interval_frames;
    o.block_types = seed.types;
    o.block_size = seed.block_size;
    o.e8_size = seed.e8_size;
    if (!seed.reset_entries) o.length = seed.length;
    const testing_support::LzxStream stream = testing_support::EncodeLzx(padded, o);
    const uint32_t length = seed.length - 1;
    // These six bytes are read back by the fuzzer as 2^(15 + b % 7), 1 + b % 4, bit 0 clear for
    // reset entries, and 1 + the 24-bit length. For example, bits 17 are written as 2, and 100000
    // is written as 99999, which is below 24 frames (786432), so the value survives.
    std::string input{static_cast<char>(seed.window_bits - 15), static_cast<char>(seed.interval_frames - 1),
                      static_cast<char>(seed.reset_entries ? 0 : 1), static_cast<char>(length),
                      static_cast<char>(length >> 8), static_cast<char>(length >> 16)};
    // The frame count is the length rounded up to 32768-byte frames, as the fuzzer computes it.
    // For example, 70000 gives 3, and each frame's offset follows as four little-endian bytes.
    const size_t frames = (seed.length + 0x7FFF) / 0x8000;
    for (size_t f = 0; f < frames; ++f)
      for (int k = 0; k < 4; ++k) input += static_cast<char>(stream.frame_offsets[f] >> (8 * k));
    Write(dir, seed.name, input + stream.data);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <dir>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  RecordReaderSeeds(out / "record_reader");
  HbReaderSeeds(out / "hb_reader");
  CompoundSeeds(out / "compound");
  ChmSeeds(out / "chm");
  LzxOracleSeeds(out / "lzx_oracle");
  return 0;
}
