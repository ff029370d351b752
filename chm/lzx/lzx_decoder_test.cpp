// The LZX decoder held against libmspack and against the bytes it should
// deliver: every corpus file's section 1 frame by frame; the test encoder's
// streams for what the corpus does not reach (window sizes, intervals
// unlike the window, aligned and uncompressed blocks, E8, a short last
// frame, starts at every reset point); and damaged streams, which must fail
// cleanly where libmspack fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "chm/lzx/lzx_decoder.h"
#include "chm/lzx/lzx_huffman.h"
#include "chm/lzx/lzx_oracle.h"
#include "chm/section1/lzx_decoder.h"
#include "tests/chm_builder.h"
#include "tests/lzx_encoder.h"
#include "tests/temp_dir.h"

namespace lzx {
namespace {

std::string ChmDir() {
  const std::string corpus = testing_support::CorpusDir();
  return corpus.empty() ? "" : corpus + "/chm";
}

TEST(LzxOracle, EveryCorpusSectionDecodesAsLibmspackDecodesIt) {
  if (ChmDir().empty()) GTEST_SKIP() << "shared corpus not found (../shared/corpus)";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(ChmDir()))
    if (e.path().extension() == ".chm") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  int compared = 0;
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    auto source = std::make_shared<container::MemorySource>(testing_support::ReadFile(path));
    chm::LzxLayout layout;
    std::string error;
    if (!ReadSectionLayout(*source, &layout, &error)) continue;  // no section 1
    std::string bytes(source->Size(), '\0');
    source->ReadAt(0, bytes.data(), bytes.size());
    const DecodedFrames theirs = DecodeWithLibmspack(source, layout);
    const DecodedFrames ours = DecodeWithOurs(bytes, layout);
    EXPECT_EQ("", CompareFrames(ours, theirs));
    EXPECT_GT(ours.frames.size(), 0u);
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

// Text-like data with repeats near and far, runs, noise, and x86 calls
// (E8 and a 32-bit operand) whose targets lie inside and outside the file.
std::string SampleData(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) {
    std::string w;
    for (int k = 0, len = 2 + static_cast<int>(rng() % 9); k < len; ++k) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  std::string s;
  while (s.size() < n) {
    switch (rng() % 10) {
      case 0: {  // a call
        s += '\xE8';
        const uint32_t v = rng() % 3 == 0 ? rng() : static_cast<uint32_t>(static_cast<int32_t>(rng() % 200000) - 100000);
        for (int k = 0; k < 4; ++k) s += static_cast<char>(v >> (8 * k));
        break;
      }
      case 1:  // noise
        for (int k = 0; k < 16; ++k) s += static_cast<char>(rng());
        break;
      case 2:  // a run
        s.append(1 + rng() % 300, static_cast<char>(rng()));
        break;
      case 3:  // a far repeat
        if (s.size() > 5000) s += s.substr(s.size() - 5000 + rng() % 4000, 20 + rng() % 200);
        break;
      default:
        s += words[rng() % words.size()] + ' ';
    }
  }
  s.resize(n);
  return s;
}

struct Fixture {
  const char* what;
  testing_support::LzxEncodeOptions encode;
  uint32_t window_frames, interval_frames;
  size_t size;
  bool reset_entries = true;
};

testing_support::BuiltLzxChm Build(const Fixture& f) {
  testing_support::LzxOptions o;
  o.window_frames = f.window_frames;
  o.reset_interval_frames = f.interval_frames;
  o.encode = &f.encode;
  o.reset_entries = f.reset_entries;
  return testing_support::BuildLzxChm({{"/data.bin", SampleData(f.size, f.window_frames * 7 + f.interval_frames)}}, o);
}

std::vector<Fixture> Fixtures() {
  using E = testing_support::LzxEncodeOptions;
  auto e = [](uint32_t bits, uint32_t interval, std::vector<int> types, uint32_t block, int32_t e8, bool matches = true) {
    E o;
    o.window_bits = bits;
    o.reset_interval_frames = interval;
    o.block_types = std::move(types);
    o.block_size = block;
    o.e8_size = e8;
    o.matches = matches;
    return o;
  };
  return {
      {"32 KB window, interval of four windows: matches across the wrap", e(15, 4, {1}, 20000, 0), 1, 4, 300000},
      {"64 KB window, interval of one frame, aligned blocks", e(16, 1, {2}, 7777, 0), 2, 1, 200000},
      {"128 KB window, odd uncompressed blocks, one at each reset point, E8", e(17, 2, {3, 1, 2}, 999, 12000000), 4, 2,
       250000},
      {"256 KB window, aligned, E8 with a small size (negative operands)", e(18, 8, {2, 1}, 50000, 1000), 8, 8, 600000},
      {"512 KB window, literals only, uncompressed and verbatim", e(19, 1, {1, 3}, 40000, 0, false), 16, 1, 150000},
      {"1 MB window, interval of three frames", e(20, 3, {1, 2, 3}, 30000, 0), 32, 3, 400000},
      {"2 MB window, interval of 96 frames, past the wrap", e(21, 96, {1, 2}, 65536, 0), 64, 96, 3200000},
      {"no reset table entries: span info's length, short last frame, E8", e(16, 2, {1, 3}, 10000, 5000000), 2, 2,
       150000 + 77, false},
  };
}

// Which code lengths make a usable code: a complete one, or one whose
// short codes (up to the fill bits) fill the space by themselves.
TEST(LzxHuffman, AcceptsCompleteCodesAndCodesFilledByShortOnes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> lengths;
    unsigned fill_bits;
    bool ok;
  };
  const Case cases[] = {
      {"complete", {1, 2, 3, 3}, 6, true},
      {"complete with 16-bit codes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}, 6, true},
      {"incomplete", {1, 2, 3}, 6, false},
      {"oversubscribed", {1, 1, 2}, 6, false},
      {"oversubscribed by long codes only", {1, 2, 3, 7, 7, 7}, 6, false},
      {"short codes fill it, longer ones ignored", {1, 3, 3, 3, 3, 7, 15}, 6, true},
      {"longer codes within the fill bits still count", {1, 3, 3, 3, 3, 7}, 7, false},
      {"all zero", {0, 0, 0, 0}, 6, false},
      {"one code", {1, 0}, 6, false},
      {"lengths above 16 stand for none", {1, 1, 254, 255}, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HuffmanTable t;
    ASSERT_TRUE(t.Init(static_cast<unsigned>(c.lengths.size()), 8));
    EXPECT_EQ(c.ok, t.Build(c.lengths.data(), c.fill_bits));
  }
}

// Every symbol of codes with long codes, under one prefix or many, decodes
// back from its bits.
TEST(LzxHuffman, DecodesEveryCodeThroughBothLevels) {
  std::vector<uint8_t> deep = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
  std::vector<uint8_t> wide(6, 3);
  wide.insert(wide.end(), 64, 8);
  for (const std::vector<uint8_t>& lengths : {deep, wide}) {
    HuffmanTable t;
    ASSERT_TRUE(t.Init(static_cast<unsigned>(lengths.size()), 6));
    ASSERT_TRUE(t.Build(lengths.data(), 6));
    // Canonical codes: shortest first, in symbol order within a length.
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; ++len, code <<= 1) {
      for (unsigned s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != len) continue;
        // The code, then ones, as 16-bit words of an input.
        const uint32_t bits = (code << (32 - len)) | ((1u << (32 - len)) - 1);
        const uint8_t in[8] = {static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24),
                               static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), 0xFF, 0xFF, 0xFF, 0xFF};
        BitReader r;
        r.Start(in, sizeof in);
        r.Refill();
        EXPECT_EQ(s, t.Decode(&r)) << "length " << len;
        EXPECT_EQ(len, r.consumed());
        ++code;
      }
    }
  }
}

TEST(LzxFixtures, DecodeToTheSourceBytesAsLibmspackDoes) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.what);
    const testing_support::BuiltLzxChm b = Build(f);
    auto source = std::make_shared<container::MemorySource>(b.chm.bytes);
    chm::LzxLayout layout;
    std::string error;
    ASSERT_TRUE(ReadSectionLayout(*source, &layout, &error)) << error;
    const DecodedFrames ours = DecodeWithOurs(b.chm.bytes, layout);
    ASSERT_FALSE(ours.failed) << ours.error;
    std::string all;
    for (const std::string& frame : ours.frames) all += frame;
    EXPECT_TRUE(all == b.section) << "section differs from its source";
    EXPECT_EQ("", CompareFrames(ours, DecodeWithLibmspack(source, layout)));
  }
}

// A decoder started afresh at each reset point from its table entry
// delivers the interval's bytes.
TEST(LzxFixtures, EveryResetPointStartsAfresh) {
  for (const Fixture& f : Fixtures()) {
    if (!f.reset_entries) continue;
    SCOPED_TRACE(f.what);
    const testing_support::BuiltLzxChm b = Build(f);
    container::MemorySource source(b.chm.bytes);
    chm::LzxLayout layout;
    std::string error;
    ASSERT_TRUE(ReadSectionLayout(source, &layout, &error)) << error;
    auto decoder = Decoder::New(static_cast<uint32_t>(layout.window), layout.reset_interval);
    ASSERT_NE(nullptr, decoder);
    const auto* data = reinterpret_cast<const uint8_t*>(b.chm.bytes.data());
    for (size_t k = 0; k < layout.reset_offsets.size(); ++k) {
      const uint64_t at = k * layout.reset_interval;
      const uint64_t in = layout.content_begin + layout.reset_offsets[k];
      decoder->Start(data + in, static_cast<size_t>(layout.content_end - in), at, PaddedLength(layout));
      for (uint64_t pos = at; pos < std::min(at + layout.reset_interval, layout.length); pos += kFrameSize) {
        const uint8_t* frame;
        size_t size;
        ASSERT_EQ(Status::kOk, decoder->DecodeFrame(&frame, &size)) << "interval " << k << " offset " << pos;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, layout.length - pos));
        ASSERT_EQ(0, std::memcmp(frame, b.section.data() + pos, n))
            << "interval " << k << " offset " << pos;
      }
    }
  }
}

// The section's decoder reads the compressed bytes as the frames need
// them, up to where the reset table says the next interval begins: with
// the entries right, a little too far (the bytes past them are the next
// interval's) or too short (the frame runs past them, and the bytes are
// read again further ahead), every fixture decodes whole from the start,
// in ranges that cross frames anywhere.
TEST(LzxFixtures, TheSectionsDecoderReadsTheBytesInPieces) {
  for (const Fixture& f : Fixtures()) {
    const testing_support::BuiltLzxChm b = Build(f);
    auto source = std::make_shared<container::MemorySource>(b.chm.bytes);
    chm::LzxLayout right;
    std::string error;
    ASSERT_TRUE(ReadSectionLayout(*source, &right, &error)) << error;
    for (int moved : {0, 2, 3, -2, -7}) {
      SCOPED_TRACE(std::string(f.what) + ", entries moved by " + std::to_string(moved));
      chm::LzxLayout layout = right;
      for (size_t k = 1; k < layout.reset_offsets.size(); ++k) layout.reset_offsets[k] += moved;
      chm::LzxCounters counters;
      auto decoder = chm::LzxDecoder::New(source, layout, &counters);
      ASSERT_NE(nullptr, decoder);
      std::string got(layout.length, '\0');
      const uint64_t piece = 3 * kFrameSize + 1001;
      for (uint64_t at = 0; at < layout.length; at += piece) {
        const uint64_t n = std::min(piece, layout.length - at);
        size_t written = 0;
        ASSERT_TRUE(decoder->Decode(at, reinterpret_cast<uint8_t*>(got.data() + at), n, &written, &error))
            << error;
      }
      EXPECT_TRUE(got == b.section) << "section differs from its source";
      if (moved >= 0) {
        // Each byte read once: no interval's bytes read again.
        EXPECT_EQ((layout.length + kFrameSize - 1) / kFrameSize, counters.frames_decoded.load());
        EXPECT_LE(counters.compressed_read.load(), right.content_end - right.content_begin);
      }
    }
  }
}

// A source whose reads fail from `bad` on: they come back short.
class FailingSource : public container::ByteSource {
 public:
  FailingSource(std::string bytes, uint64_t bad) : bytes_(std::move(bytes)), bad_(bad) {}
  uint64_t Size() const override { return bytes_.Size(); }
  size_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    if (offset >= bad_) return 0;
    return bytes_.ReadAt(offset, buf, static_cast<size_t>(std::min<uint64_t>(len, bad_ - offset)));
  }

 private:
  container::MemorySource bytes_;
  uint64_t bad_;
};

// A read error in the compressed data is a failure that says so, not the
// data's end (which the decoder would take for damage); what lies before
// it is decoded.
TEST(LzxFixtures, AReadErrorIsAFailureOfItsOwn) {
  const std::vector<Fixture> fixtures = Fixtures();
  const Fixture& f = fixtures[1];  // an interval of one frame
  const testing_support::BuiltLzxChm b = Build(f);
  chm::LzxLayout layout;
  std::string error;
  ASSERT_TRUE(ReadSectionLayout(container::MemorySource(b.chm.bytes), &layout, &error)) << error;
  ASSERT_GT(layout.reset_offsets.size(), 4u);
  auto source = std::make_shared<FailingSource>(b.chm.bytes, layout.content_begin + layout.reset_offsets[3] + 5);
  auto decoder = chm::LzxDecoder::New(source, layout, nullptr);
  ASSERT_NE(nullptr, decoder);
  std::string got(layout.length, '\0');
  size_t written = 0;
  EXPECT_FALSE(decoder->Decode(0, reinterpret_cast<uint8_t*>(got.data()), layout.length, &written, &error));
  EXPECT_EQ(3 * kFrameSize, written);
  EXPECT_EQ(0, got.compare(0, written, b.section, 0, written));
  EXPECT_EQ("section 1 offset 0x18000: the compressed data could not be read", error);
}

// Damaged streams: each must fail, at the frame where libmspack fails.
TEST(LzxDamage, FailsCleanlyWhereLibmspackFails) {
  const Fixture f = Fixtures()[2];  // uncompressed, verbatim and aligned blocks, E8
  const testing_support::BuiltLzxChm b = Build(f);
  const uint64_t lzx = b.lzx_offset;
  struct Case {
    const char* what;
    std::function<void(std::string*)> damage;
  };
  const Case cases[] = {
      {"block type 0 at the start", [&](std::string* s) { (*s)[lzx] = 0; (*s)[lzx + 1] = 0; }},
      {"block type 7 at the start", [&](std::string* s) { (*s)[lzx] = 0; (*s)[lzx + 1] = 0x70; }},
      {"cut in the first block", [&](std::string* s) { s->resize(lzx + 700); }},
      {"cut after a few frames", [&](std::string* s) { s->resize(lzx + (s->size() - lzx) / 3); }},
      {"cut one byte short", [&](std::string* s) { s->resize(s->size() - 1); }},
      {"zeros over the middle", [&](std::string* s) { std::fill(s->begin() + lzx + 40000, s->begin() + lzx + 41000, 0); }},
      {"ones over the middle", [&](std::string* s) { std::fill(s->begin() + lzx + 60000, s->begin() + lzx + 60100, '\xFF'); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = b.chm.bytes;
    c.damage(&bytes);
    auto source = std::make_shared<container::MemorySource>(bytes);
    chm::LzxLayout layout;
    std::string error;
    ASSERT_TRUE(ReadSectionLayout(*source, &layout, &error)) << error;
    const DecodedFrames ours = DecodeWithOurs(bytes, layout);
    EXPECT_TRUE(ours.failed);
    EXPECT_EQ("", CompareFrames(ours, DecodeWithLibmspack(source, layout)));
  }
}

// Many single damaged bytes over a stream of every block type: the two
// decoders agree on each, except where libmspack copies bytes it never
// wrote (offset 0 before a whole window), which ours refuses.
TEST(LzxDamage, SingleBytesAgreeWithLibmspack) {
  const Fixture f = Fixtures()[2];
  const testing_support::BuiltLzxChm b = Build(f);
  std::mt19937 rng(35);
  const uint64_t data_size = b.chm.bytes.size() - b.lzx_offset;
  int failures = 0;
  for (int i = 0; i < 300; ++i) {
    std::string bytes = b.chm.bytes;
    const uint64_t at = b.lzx_offset + (i < 100 ? rng() % 2000 : rng() % data_size);
    bytes[at] = static_cast<char>(bytes[at] ^ (1 + rng() % 255));
    auto source = std::make_shared<container::MemorySource>(bytes);
    chm::LzxLayout layout;
    std::string error;
    ASSERT_TRUE(ReadSectionLayout(*source, &layout, &error)) << error;
    const DecodedFrames ours = DecodeWithOurs(bytes, layout);
    failures += ours.failed;
    if (ours.failed && ours.error == StatusName(Status::kUndefinedBytes)) continue;
    EXPECT_EQ("", CompareFrames(ours, DecodeWithLibmspack(source, layout))) << "byte " << at;
  }
  EXPECT_GT(failures, 50);  // the damage reached the decoders
}

}  // namespace
}  // namespace lzx
