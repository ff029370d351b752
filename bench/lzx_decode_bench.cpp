// Decoding throughput of content section 1: this project's LZX decoder
// against libmspack's (lzx_oracle's MspackLzxDecoder), each under the
// section reader's chunk decoder (lzx_chunk.h) as the program runs it, the
// whole section into memory on one thread, runs alternating, medians
// reported. Runs are timed in the thread's processor time, which other
// processes on a shared machine disturb far less than the wall clock.
//
//   lzx_decode_bench [--rounds N] FILE.chm...
//
// Each line: the file, the section's size, both medians in MB/s and their
// ratio, then the same of the best runs, then the median of our frame
// decoder alone (no chunk decoder, the compressed bytes in memory). The
// decoders' output is checked equal once before timing.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chm/lzx/lzx_decoder.h"
#include "chm/lzx/lzx_oracle.h"
#include "chm/lzx/mspack_lzx_decoder.h"
#include "chm/section1/lzx_chunk.h"
#include "chm/section1/lzx_plan.h"

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Takes a chunk's bytes into the section's buffer; a loss fails the run.
class BufferSink : public chm::ChunkSink {
 public:
  explicit BufferSink(uint8_t* out) : out_(out) {}
  void Deliver(uint64_t offset, const uint8_t* bytes, size_t n) override { std::memcpy(out_ + offset, bytes, n); }
  void Lose(uint64_t, uint64_t, const std::string&) override { lost_ = true; }
  bool lost() const { return lost_; }

 private:
  uint8_t* out_;
  bool lost_ = false;
};

// The whole section through a chunk decoder, chunk by chunk as one decoder
// thread takes them.
bool DecodeChunks(std::unique_ptr<chm::ChunkDecoder> decoder, const chm::LzxPlan& plan, uint8_t* out) {
  if (decoder == nullptr) return false;
  BufferSink sink(out);
  for (const chm::LzxChunk& chunk : plan.chunks) decoder->Decode(chunk, chunk.begin, chunk.end, &sink);
  return !sink.lost();
}

bool DecodeLibmspack(std::shared_ptr<const container::ByteSource> source, const chm::LzxLayout& layout,
                     const chm::LzxPlan& plan, uint8_t* out) {
  return DecodeChunks(
      chm::ChunkDecoder::New(std::make_unique<chm::MspackLzxDecoder>(std::move(source), layout, nullptr), layout),
      plan, out);
}

bool DecodeOurs(std::shared_ptr<const container::ByteSource> source, const chm::LzxLayout& layout,
                const chm::LzxPlan& plan, uint8_t* out) {
  return DecodeChunks(chm::ChunkDecoder::New(std::move(source), layout, nullptr), plan, out);
}

bool DecodeFrames(const std::string& file, const chm::LzxLayout& layout, uint8_t* out) {
  auto decoder = lzx::Decoder::New(static_cast<uint32_t>(layout.window), layout.reset_interval);
  if (decoder == nullptr) return false;
  decoder->Start(reinterpret_cast<const uint8_t*>(file.data()) + layout.content_begin,
                 static_cast<size_t>(layout.content_end - layout.content_begin), 0, lzx::PaddedLength(layout));
  for (uint64_t at = 0; at < layout.length; at += lzx::kFrameSize) {
    const uint8_t* bytes;
    size_t size;
    if (decoder->DecodeFrame(&bytes, &size) != lzx::Status::kOk) return false;
    std::memcpy(out + at, bytes, std::min<uint64_t>(size, layout.length - at));
  }
  return true;
}

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename F>
double Seconds(F f) {
  const double start = ThreadSeconds();
  if (!f()) return -1;
  return ThreadSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      paths.push_back(argv[i]);
  }
  std::printf("%-28s %10s %12s %12s %7s %12s %12s %7s %12s\n", "file", "section", "ours MB/s", "mspack MB/s",
              "ratio", "ours best", "mspack best", "ratio", "frames MB/s");
  int status = 0;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto source = std::make_shared<container::MemorySource>(file);
    chm::LzxLayout layout;
    std::string error;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    if (!lzx::ReadSectionLayout(*source, &layout, &error)) {
      std::printf("%-28s no section 1: %s\n", name.c_str(), error.c_str());
      continue;
    }
    const chm::LzxPlan plan = chm::PlanSection(layout, {{0, layout.length}});
    std::vector<uint8_t> a(layout.length), b(layout.length), c(layout.length);
    if (!DecodeOurs(source, layout, plan, a.data()) || !DecodeLibmspack(source, layout, plan, b.data()) ||
        !DecodeFrames(file, layout, c.data()) || a != b || a != c) {
      std::printf("%-28s the decoders disagree\n", name.c_str());
      status = 1;
      continue;
    }
    // Short sections are decoded several times per run so that a run lasts.
    const int repeat = static_cast<int>(std::max<uint64_t>(1, (8u << 20) / std::max<uint64_t>(layout.length, 1)));
    auto runs = [&](auto decode) {
      return Seconds([&] {
        for (int k = 0; k < repeat; ++k)
          if (!decode()) return false;
        return true;
      });
    };
    std::vector<double> ours, theirs, frames;
    for (int r = 0; r < rounds; ++r) {
      ours.push_back(runs([&] { return DecodeOurs(source, layout, plan, a.data()); }));
      theirs.push_back(runs([&] { return DecodeLibmspack(source, layout, plan, b.data()); }));
      frames.push_back(runs([&] { return DecodeFrames(file, layout, c.data()); }));
    }
    const double mb = static_cast<double>(layout.length) * repeat / 1e6;
    const double o = mb / Median(ours), t = mb / Median(theirs);
    const double ob = mb / Best(ours), tb = mb / Best(theirs);
    std::printf("%-28s %10llu %12.1f %12.1f %6.2fx %12.1f %12.1f %6.2fx %12.1f\n", name.c_str(),
                static_cast<unsigned long long>(layout.length), o, t, o / t, ob, tb, ob / tb, mb / Median(frames));
  }
  return status;
}
