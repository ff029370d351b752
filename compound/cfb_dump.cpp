// cfb_dump FILE: writes the tree of a compound file as text, one line per
// element in enumeration order, for comparison with an independent reader
// (olefile_dump.py writes the same text from python3-olefile). Test tool.
//
// Line: TABs for the depth, the name (printable ASCII as is, other UTF-16
// units as \uXXXX), then type, size, class id bytes, state bits, creation and
// modification times, and for a stream the SHA-256 of its bytes or
// "read-error" with the count of bytes delivered.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "compound/compound_file.h"

namespace {

// A ByteSource over an open descriptor that it owns and closes on destruction; reads go through
// pread, so no file position is shared.
class FileSource : public container::ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {
    // A failed seek gives a size of 0.
    off_t end = lseek(fd, 0, SEEK_END);
    size_ = end < 0 ? 0 : static_cast<uint64_t>(end);
  }
  ~FileSource() override { close(fd_); }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    size_t done = 0;
    // pread may return fewer bytes than asked, so it loops; 0 (end of file) or -1 (error) stops it
    // with the count so far, as ByteSource requires.
    while (done < len) {
      ssize_t n = pread(fd_, static_cast<char*>(buf) + done, len - done,
                        static_cast<off_t>(offset + done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
  uint64_t size_;
};

// SHA-256 (FIPS 180-4).
class Sha256 {
 public:
  // Buffers input into 64-byte blocks and compresses each one as it fills; `total_` counts every
  // byte for the final length field.
  void Update(const uint8_t* p, size_t n) {
    total_ += n;
    while (n > 0) {
      size_t take = std::min(n, size_t{64} - fill_);
      std::memcpy(block_ + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
      if (fill_ == 64) {
        Compress(block_);
        fill_ = 0;
      }
    }
  }
  // The bit length is taken before padding, because the padding goes through Update and raises
  // `total_`. Example: a 3-byte message takes 0x80 at byte 3, zeros up to byte 56, then the 8-byte
  // big-endian length, which fills the block and compresses it.
  std::string Hex() {
    uint64_t bits = total_ * 8;
    uint8_t pad = 0x80;
    Update(&pad, 1);
    uint8_t zero = 0;
    while (fill_ != 56) Update(&zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(len, 8);
    std::string out;
    char b[9];
    for (uint32_t v : h_) {
      std::snprintf(b, sizeof b, "%08x", v);
      out += b;
    }
    return out;
  }

 private:
  static uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
  // Reads the block as sixteen big-endian words, extends them to 64, runs 64 rounds and adds the
  // result into the state `h_`.
  void Compress(const uint8_t* blk) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t{blk[4 * i]} << 24) | (uint32_t{blk[4 * i + 1]} << 16) |
             (uint32_t{blk[4 * i + 2]} << 8) | blk[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
      uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h_[0] += a; h_[1] += b; h_[2] += c; h_[3] += d; h_[4] += e; h_[5] += f; h_[6] += g; h_[7] += h;
  }

  uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  uint8_t block_[64];
  size_t fill_ = 0;
  uint64_t total_ = 0;
};

std::string Escape(const std::u16string& name) {
  std::string s;
  for (char16_t c : name) {
    if (c > 0x20 && c < 0x7F && c != u'\\') {
      s += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04X", static_cast<unsigned>(c));
      s += b;
    }
  }
  return s;
}

// Pre-order: the element's line first, then each child's subtree one TAB deeper.
void Dump(const container::StorageTree& tree, container::StorageTree::Id id, int depth) {
  const container::Element& e = tree.element(id);
  std::string line(depth, '\t');
  line += Escape(e.name);
  char b[160];
  std::snprintf(b, sizeof b, " type=%u size=%llu clsid=", e.type,
                static_cast<unsigned long long>(e.size));
  line += b;
  for (uint8_t c : e.clsid) {
    std::snprintf(b, sizeof b, "%02x", c);
    line += b;
  }
  std::snprintf(b, sizeof b, " state=%08x ctime=%016llx mtime=%016llx", e.state_bits,
                static_cast<unsigned long long>(e.creation_time),
                static_cast<unsigned long long>(e.modified_time));
  line += b;
  std::string error;
  if (e.type == container::kTypeStream) {
    auto reader = tree.OpenStream(id, &error);
    Sha256 sha;
    std::vector<uint8_t> buf(1 << 16);
    uint64_t total = 0;
    // A null reader counts as a failure from the start, so the line says read-error after 0 bytes
    // and the open message goes to stderr.
    bool failed = !reader;
    while (reader) {
      size_t n = reader->Read(buf.data(), buf.size(), &failed);
      sha.Update(buf.data(), n);
      total += n;
      // A return of 0 without failing means the declared size was reached; bytes read before a
      // failure still count in the total, but no hash is printed.
      if (failed || n == 0) break;
    }
    if (failed) {
      std::snprintf(b, sizeof b, " read-error after %llu bytes", static_cast<unsigned long long>(total));
      line += b;
      std::fprintf(stderr, "%s\n", reader ? reader->error().c_str() : error.c_str());
    } else {
      line += " sha256=" + sha.Hex();
    }
  }
  std::printf("%s\n", line.c_str());
  // Only storages are asked for children.
  if (e.type != container::kTypeStorage) return;
  std::vector<container::StorageTree::Id> kids;
  // Children found before a failure are still dumped, then a "children-error" line at their depth
  // marks the damage.
  bool ok = tree.Children(id, &kids, &error);
  for (auto k : kids) Dump(tree, k, depth + 1);
  if (!ok) {
    std::printf("%s children-error\n", std::string(depth + 1, '\t').c_str());
    std::fprintf(stderr, "%s\n", error.c_str());
  }
}

}  // namespace

// Exits with 2 for usage or open errors, 1 when the file is not a readable compound file, and 0
// otherwise, even when a stream or storage was damaged.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cfb_dump FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  std::string error;
  // The source takes ownership of `fd` and closes it when the tree releases the last shared
  // pointer.
  auto tree = compound::OpenCompoundFile(std::make_shared<FileSource>(fd), &error);
  if (!tree) {
    // The failure appears in the compared text as one line; its reason goes to stderr.
    std::printf("open-error\n");
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Dump(*tree, container::StorageTree::kRoot, 0);
  return 0;
}
