// Writer of small compiled-help files for the tests (see test_chm_builder.h).
#include "tests/chm_builder.h"

#include <algorithm>
#include <stdexcept>

#include "tests/little_endian_bytes.h"

namespace testing_support {
namespace {

// Header lengths in bytes: the ITSF header of version 3 (other versions use 0x58, with no stored
// content offset), the ITSP header as written in Step 2, and the fixed part of a PMGL chunk
// ("PMGL" plus four 32-bit fields).
constexpr uint32_t kItsfLength = 0x60;
constexpr uint32_t kItspLength = 0x54;
constexpr uint32_t kPmglHeader = 0x14;

void Append32(std::string* s, uint32_t v) { AppendLe(s, 4, v); }
void Append64(std::string* s, uint64_t v) { AppendLe(s, 8, v); }

}  // namespace

void Put32(std::string* bytes, uint64_t offset, uint32_t v) { PutLe(bytes, offset, 4, v); }
void Put64(std::string* bytes, uint64_t offset, uint64_t v) { PutLe(bytes, offset, 8, v); }

// Encodes v in 7-bit groups, most significant first, with the top bit set on every byte but the
// last. For 300: the low group 0x2C is written first, then 300 >> 7 = 2 is put in front as 0x82,
// giving "\x82\x2C".
std::string EncInt(uint64_t v) {
  std::string out(1, static_cast<char>(v & 0x7F));
  for (v >>= 7; v != 0; v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
  return out;
}

BuiltChm BuildChm(const std::vector<RawEntry>& entries, const std::string& content, const BuildOptions& o) {
  // Step 1. The PMGL chunk bodies.
  std::vector<std::string> bodies(1);
  std::vector<uint16_t> counts(1, 0);
  // Record bytes one chunk can hold: with the default 4096-byte chunk, 4096 - 20 - 2 = 4074.
  const size_t room = o.chunk_size - kPmglHeader - 2;  // 2: the entry count at the chunk's end
  for (const RawEntry& e : entries) {
    std::string rec = EncInt(e.name.size()) + e.name + EncInt(e.section) + EncInt(e.offset) + EncInt(e.length);
    // A record that cannot fit even in an empty chunk has nowhere to go, so it is refused rather
    // than split.
    if (rec.size() > room) throw std::runtime_error("entry larger than a chunk");
    // A new chunk starts when the record would overflow the current one or when the per-chunk cap
    // is reached. Because bodies starts with one element, an empty entry list still yields one
    // empty PMGL chunk, so pmgl_count is at least 1.
    const bool full = bodies.back().size() + rec.size() > room ||
                      (o.entries_per_chunk != 0 && counts.back() == o.entries_per_chunk);
    if (full) {
      bodies.emplace_back();
      counts.push_back(0);
    }
    bodies.back() += rec;
    ++counts.back();
  }
  const uint32_t pmgl_count = static_cast<uint32_t>(bodies.size());
  const uint32_t num_chunks = pmgl_count + (o.add_index_chunk ? 1 : 0);

  std::string chunks;
  for (uint32_t i = 0; i < pmgl_count; ++i) {
    std::string c = "PMGL";
    // The stored free space is chunk_size - 0x14 - body length, with the two trailing count bytes
    // counted as free. For example, a 100-byte body in a 4096-byte chunk stores 3976.
    Append32(&c, static_cast<uint32_t>(o.chunk_size - kPmglHeader - bodies[i].size()));
    Append32(&c, 0);
    // The previous and next chunk links form a chain, with 0xFFFFFFFF at both ends.
    Append32(&c, i == 0 ? 0xFFFFFFFF : i - 1);
    Append32(&c, i + 1 == pmgl_count ? 0xFFFFFFFF : i + 1);
    c += bodies[i];
    // Zero-fills up to two bytes short of the chunk, so the 16-bit entry count lands in the
    // chunk's last two bytes. The room check above means this never truncates the body.
    c.resize(o.chunk_size - 2, '\0');
    AppendLe(&c, 2, counts[i]);
    chunks += c;
  }
  if (o.add_index_chunk) {
    // One index entry per PMGL chunk: its first name and its number.
    std::string body;
    for (uint32_t i = 0; i < pmgl_count; ++i) {
      std::string first = "/";
      body += EncInt(first.size()) + first + EncInt(i);
    }
    std::string c = "PMGI";
    // The stored free space counts from the 8-byte PMGI header ("PMGI" plus this field).
    Append32(&c, static_cast<uint32_t>(o.chunk_size - 8 - body.size()));
    c += body;
    c.resize(o.chunk_size, '\0');
    chunks += c;
  }

  // Step 2. The ITSP header.
  std::string itsp = "ITSP";
  Append32(&itsp, 1);
  Append32(&itsp, kItspLength);
  Append32(&itsp, 10);
  Append32(&itsp, o.chunk_size);
  Append32(&itsp, 2);                                    // density
  Append32(&itsp, o.add_index_chunk ? 2 : 1);           // depth
  // The index chunk follows the PMGL chunks, so its number equals pmgl_count.
  Append32(&itsp, o.add_index_chunk ? pmgl_count : 0xFFFFFFFF);  // index root
  Append32(&itsp, o.first_pmgl < 0 ? 0 : static_cast<uint32_t>(o.first_pmgl));
  // The last PMGL chunk in the chain.
  Append32(&itsp, pmgl_count - 1);
  Append32(&itsp, 0xFFFFFFFF);
  Append32(&itsp, num_chunks);
  Append32(&itsp, 0x409);
  itsp += std::string("\x6A\x92\x02\x5D\x2E\x21\xD0\x11\x9D\xF9\x00\xA0\xC9\x22\xE6\xEC", 16);
  // The header is exactly kItspLength bytes: "ITSP" (4) + 12 fields (48) + 16 + 4 fields (16) = 84
  // = 0x54.
  Append32(&itsp, kItspLength);
  Append32(&itsp, 0xFFFFFFFF);
  Append32(&itsp, 0xFFFFFFFF);
  Append32(&itsp, 0xFFFFFFFF);
  const std::string directory = itsp + chunks;

  // Step 3. Placement.
  BuiltChm b;
  const uint32_t header_length = o.version == 3 ? kItsfLength : 0x58;
  // Header section 0 follows the ITSF header directly.
  b.section0_offset = header_length;
  const uint64_t after_hs0 = header_length + o.header_section0_length;
  // The two orders swap content and directory, so the file size is the same either way.
  if (o.directory_at_end) {
    b.content_offset = after_hs0;
    b.itsp_offset = after_hs0 + content.size();
  } else {
    b.itsp_offset = after_hs0;
    b.content_offset = after_hs0 + directory.size();
  }
  // The chunks follow the ITSP header with no gap.
  b.chunks_offset = b.itsp_offset + kItspLength;
  b.chunk_size = o.chunk_size;
  b.num_chunks = num_chunks;
  // The total file size, stored in header section 0 below.
  const uint64_t total = after_hs0 + directory.size() + content.size();

  std::string& f = b.bytes;
  f = "ITSF";
  Append32(&f, o.version);
  // "ITSF" + 5 fields (24) + two 16-byte values (32) + four 64-bit fields (32) = 0x58; version 3
  // adds the 8-byte content offset below, for 0x60.
  Append32(&f, header_length);
  Append32(&f, 1);
  Append32(&f, 0x12345678);  // time stamp
  Append32(&f, 0x409);
  f += std::string("\x10\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC", 16);
  f += std::string("\x11\xFD\x01\x7C\xAA\x7B\xD0\x11\x9E\x0C\x00\xA0\xC9\x22\xE6\xEC", 16);
  Append64(&f, b.section0_offset);
  Append64(&f, o.header_section0_length);
  Append64(&f, b.itsp_offset);
  Append64(&f, directory.size());
  // Stores 0 with the directory at the end, so readers take section-0 offsets from the file start.
  if (o.version == 3) Append64(&f, o.directory_at_end ? 0 : b.content_offset);
  std::string hs0;
  Append32(&hs0, 0x1FE);
  Append32(&hs0, 0);
  Append64(&hs0, total);
  // Pads or cuts the 16 bytes written so far to the requested length; a length below 16 cuts into
  // the total size.
  hs0.resize(o.header_section0_length, '\0');
  f += hs0;
  if (o.directory_at_end) {
    f += content;
    f += directory;
  } else {
    f += directory;
    f += content;
  }
  return b;
}

BuiltChm BuildChmFiles(const std::vector<FileSpec>& files, const BuildOptions& options) {
  // With the directory at the end, section-0 offsets count from the file
  // start; the content begins after the two headers.
  const uint64_t base =
      options.directory_at_end ? (options.version == 3 ? 0x60 : 0x58) + options.header_section0_length : 0;
  std::vector<RawEntry> entries;
  std::string content;
  for (const FileSpec& f : files) {
    entries.push_back({f.name, 0, base + content.size(), f.data.size()});
    content += f.data;
  }
  return BuildChm(entries, content, options);
}

namespace {

// LZX bits go most significant first into 16-bit little-endian words.
class BitWriter {
 public:
  explicit BitWriter(std::string* out) : out_(out) {}
  // Shifts bits in most significant first; each group of 16 is flushed as one little-endian word.
  // Bits left in a partial word are lost unless Align is called.
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      word_ = static_cast<uint16_t>(word_ << 1 | ((value >> i) & 1));
      if (++used_ == 16) Flush();
    }
  }
  // Pads the last word with zero bits.
  void Align() {
    if (used_ != 0) Put(0, 16 - used_);
  }

 private:
  void Flush() {
    AppendLe(out_, 2, word_);
    word_ = 0;
    used_ = 0;
  }
  std::string* out_;
  uint16_t word_ = 0;
  int used_ = 0;
};

}  // namespace

BuiltLzxChm BuildLzxChm(const std::vector<FileSpec>& files, const LzxOptions& o) {
  constexpr uint64_t kFrame = 0x8000;
  BuiltLzxChm b;
  std::vector<RawEntry> section1;
  for (const FileSpec& f : files) {
    // Section-1 offsets count within the uncompressed section, so each file starts where the
    // previous one ends.
    section1.push_back({f.name, 1, b.section.size(), f.data.size()});
    b.section += f.data;
  }
  // Step 1. The LZX data: per block, the E8 flag (0) at a reset point, the
  // header of an uncompressed block (type 3, 24-bit length) padded to a
  // word, R0, R1 and R2, then the bytes (an even count: blocks are whole
  // frames).
  const uint64_t interval = uint64_t{o.reset_interval_frames} * kFrame;
  const uint64_t block = o.block_frames == 0 ? interval : uint64_t{o.block_frames} * kFrame;
  std::string padded = b.section;
  // Rounds up to whole reset intervals: with the default 2 frames (0x10000 bytes), 70000 bytes
  // become 131072. An empty section stays empty and yields no blocks.
  padded.resize((padded.size() + interval - 1) / interval * interval, '\0');
  std::string lzx;
  std::vector<uint64_t> frame_offsets;
  std::vector<uint64_t> header_offsets;
  if (o.encode != nullptr || o.given != nullptr) {
    LzxEncodeOptions eo = o.encode != nullptr ? *o.encode : LzxEncodeOptions{};
    // Without reset entries, an encoder whose length was left unset is given the unpadded section
    // length.
    if (!o.reset_entries && eo.length == 0) eo.length = b.section.size();
    LzxStream stream = o.given != nullptr ? *o.given : EncodeLzx(padded, eo);
    lzx = std::move(stream.data);
    frame_offsets = std::move(stream.frame_offsets);
    // Clearing the buffer skips the block loop below, so the stream's bytes are used as they are.
    padded.clear();
  }
  if (!o.reset_entries) frame_offsets.clear();
  for (uint64_t start = 0; start < padded.size(); start += interval) {
    for (uint64_t at = start; at < start + interval; at += block) {
      // The last block of an interval is shorter when block does not divide the interval.
      const uint64_t length = std::min(block, start + interval - at);
      header_offsets.push_back(lzx.size());
      BitWriter bits(&lzx);
      // Only a block at a reset point carries the 1-bit flag, giving 28 header bits there and 27
      // elsewhere; Align pads both to 32 bits, that is two words.
      if (at == start) bits.Put(0, 1);
      bits.Put(3, 3);
      // The 24-bit length is split into its high 16 and low 8 bits: 0x10000 is written as 0x100
      // then 0.
      bits.Put(static_cast<uint32_t>(length >> 8), 16);
      bits.Put(static_cast<uint32_t>(length & 0xFF), 8);
      bits.Align();
      for (int r = 0; r < 3; ++r) Append32(&lzx, 1);
      for (uint64_t f = 0; f < length && o.reset_entries; f += kFrame)
        frame_offsets.push_back(f == 0 ? header_offsets.back() : lzx.size() + f);
      lzx += padded.substr(at, length);
    }
  }

  // Step 2. The system files.
  std::string control;
  Append32(&control, 6);
  control += "LZXC";
  Append32(&control, 2);
  Append32(&control, o.reset_interval_frames);
  Append32(&control, o.window_frames);
  Append32(&control, 0);
  Append32(&control, 0);
  std::string span;
  Append64(&span, b.section.size());
  std::string reset;
  Append32(&reset, 2);
  // The header is four 32-bit and three 64-bit fields, 40 bytes, which matches the 0x28 written
  // next and the offset used for reset_entries_offset.
  Append32(&reset, static_cast<uint32_t>(frame_offsets.size()));
  Append32(&reset, 8);
  Append32(&reset, 0x28);
  Append64(&reset, b.section.size());
  Append64(&reset, lzx.size());
  Append64(&reset, kFrame);
  for (uint64_t off : frame_offsets) Append64(&reset, off);

  // Step 3. Section 0 and the directory: the system files, then the files.
  const std::string prefix = "::DataSpace/Storage/MSCompressed/";
  std::string content;
  std::vector<RawEntry> entries;
  auto add = [&](const std::string& name, const std::string& bytes) {
    entries.push_back({prefix + name, 0, content.size(), bytes.size()});
    content += bytes;
  };
  add("ControlData", control);
  if (o.span_info) add("SpanInfo", span);
  // Offsets within section 0 are kept so they can be turned into file offsets once BuildChm has
  // placed the content.
  const uint64_t reset_at = content.size();
  add("Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/InstanceData/ResetTable", reset);
  const uint64_t lzx_at = content.size();
  add("Content", lzx);
  if (o.directory_order.empty()) {
    entries.insert(entries.end(), section1.begin(), section1.end());
  } else {
    // at() throws std::out_of_range on a bad index; a repeated index lists the same file twice.
    for (size_t i : o.directory_order) entries.push_back(section1.at(i));
  }
  // Built with the default BuildOptions: the chunk, version and layout choices there do not apply
  // here.
  b.chm = BuildChm(entries, content);
  b.lzx_offset = b.chm.content_offset + lzx_at;
  for (uint64_t h : header_offsets) b.block_headers.push_back(b.lzx_offset + h);
  b.reset_entries_offset = b.chm.content_offset + reset_at + 0x28;
  return b;
}

}  // namespace testing_support
