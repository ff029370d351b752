// The test LZX encoder (see lzx_encoder.h).
#include "tests/lzx_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

namespace testing_support {
namespace {

// One frame is 32768 bytes.
constexpr uint32_t kFrame = 0x8000;
// The main tree's first 256 symbols are literals, and the match symbols follow them.
constexpr unsigned kLiterals = 256;

// 16-bit little-endian words, most significant bit first.
class Bits {
 public:
  explicit Bits(std::string* out) : out_(out) {}
  // The low `n` bits of `value` are shifted into the word from the most significant bit down. The
  // word is flushed when it holds 16 bits.
  void Put(uint32_t value, unsigned n) {
    for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
      word_ = static_cast<uint16_t>(word_ << 1 | ((value >> i) & 1));
      if (++used_ == 16) Flush();
    }
  }
  void Align() {
    // The word is filled with zeros only when it is partly filled.
    if (used_ != 0) Put(0, 16 - used_);
  }
  // An uncompressed block's padding: to the next word, 16 bits when aligned.
  void PadForBytes() { Put(0, 16 - used_); }

 private:
  void Flush() {
    // The low byte is written first.
    out_->push_back(static_cast<char>(word_ & 0xFF));
    out_->push_back(static_cast<char>(word_ >> 8));
    word_ = 0;
    used_ = 0;
  }
  std::string* out_;
  uint16_t word_ = 0;
  unsigned used_ = 0;
};

// A window has 2 * window_bits slots, except 20 and 21 bits. A 16-bit window thus has 32 slots and
// a main tree of 256 + 8 * 32 = 512 symbols.
unsigned PositionSlots(unsigned window_bits) { return window_bits == 21 ? 50 : window_bits == 20 ? 42 : 2 * window_bits; }

struct Slots {
  std::array<uint32_t, 51> base{};
  std::array<uint8_t, 51> extra{};
  Slots() {
    // Slots 0 to 3 have no extra bits; from slot 4 on, each pair adds one, up to 17. Slots 4 and 5
    // take 1 bit, and slots 6 and 7 take 2.
    for (unsigned i = 4; i < 51; ++i) extra[i] = static_cast<uint8_t>(std::min(i / 2 - 1, 17u));
    // Each base follows the previous slot's range, which gives bases 0 1 2 3 4 6 8 12 for the
    // first eight slots.
    for (unsigned i = 1; i < 51; ++i) base[i] = base[i - 1] + (1u << extra[i - 1]);
  }
  unsigned SlotOf(uint32_t formatted) const {
    unsigned s = 0;
    while (s + 1 < 51 && base[s + 1] <= formatted) ++s;
    return s;
  }
};
const Slots kSlots;

// Code lengths of at most `limit` bits for the frequencies, a complete code
// (at least two codes; unused symbols get none). Huffman's construction,
// with the frequencies flattened until the longest code fits.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> freq, unsigned limit) {
  const size_t n = freq.size();
  std::vector<uint8_t> len(n, 0);
  size_t used = 0;
  for (uint32_t f : freq) used += f != 0;
  // With no symbol used, every length stays 0.
  if (used == 0) return len;
  // Zero frequencies are raised to 1 until two symbols are used, so a lone symbol still gets a
  // 1-bit code beside a partner.
  for (size_t s = 0; used < 2 && s < n; ++s)
    if (freq[s] == 0) {
      freq[s] = 1;
      ++used;
    }
  for (;;) {
    struct Node {
      uint64_t weight;
      int index;
    };
    auto cmp = [](const Node& a, const Node& b) { return a.weight > b.weight; };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
    // Leaves take indices 0..n-1 and merged nodes take n onwards. At most n-1 merges happen, so 2n
    // entries are enough.
    std::vector<int> parent(2 * n, -1);
    int next = static_cast<int>(n);
    for (size_t s = 0; s < n; ++s)
      if (freq[s] != 0) q.push({freq[s], static_cast<int>(s)});
    while (q.size() > 1) {
      Node a = q.top();
      q.pop();
      Node b = q.top();
      q.pop();
      parent[a.index] = parent[b.index] = next;
      q.push({a.weight + b.weight, next++});
    }
    unsigned longest = 0;
    for (size_t s = 0; s < n; ++s) {
      if (freq[s] == 0) continue;
      unsigned depth = 0;
      // A leaf's depth, counted as its number of ancestors, is its code length.
      for (int p = parent[s]; p != -1; p = parent[p]) ++depth;
      len[s] = static_cast<uint8_t>(depth);
      longest = std::max(longest, depth);
    }
    if (longest <= limit) return len;
    // Halving plus one keeps every used frequency nonzero and narrows the gaps between them, so
    // each retry builds a flatter tree.
    for (uint32_t& f : freq)
      if (f != 0) f = f / 2 + 1;
  }
}

// Canonical codes for the lengths: shortest first, in symbol order.
std::vector<uint32_t> Codes(const std::vector<uint8_t>& len) {
  std::vector<uint32_t> code(len.size(), 0);
  uint32_t next = 0;
  // Within each length, codes go out in symbol order, and the counter doubles at each longer
  // length. Lengths {2,1,2} give symbol 1 the code 0 and symbols 0 and 2 the codes 10 and 11.
  for (unsigned l = 1; l <= 16; ++l) {
    for (size_t s = 0; s < len.size(); ++s)
      if (len[s] == l) code[s] = next++;
    next <<= 1;
  }
  return code;
}

struct Token {
  uint32_t literal_or_length;  // a literal byte, or a match's length
  uint32_t slot = 0;           // main-tree position slot (matches)
  uint32_t footer = 0;         // formatted offset - slot base (slots of 3 and up)
  bool match = false;
};

// Writes the lengths `len` of [first, last) as changes from `prev`,
// through a pretree.
void WriteLengths(Bits* bits, const uint8_t* len, uint8_t* prev, unsigned first, unsigned last) {
  struct Op {
    unsigned sym, extra_bits, extra;
  };
  std::vector<Op> ops;
  for (unsigned x = first; x < last;) {
    unsigned zeros = 0;
    while (x + zeros < last && len[x + zeros] == 0) ++zeros;
    // Symbol 18 covers 20 to 51 zeros with 5 extra bits, and a longer run is split. For example,
    // 60 zeros become 18 (51) followed by 17 (9 zeros, extra 5).
    if (zeros >= 20) {
      const unsigned run = std::min(zeros, 51u);
      ops.push_back({18, 5, run - 20});
      x += run;
    } else if (zeros >= 4) {
      // Symbol 17 covers 4 to 19 zeros with 4 extra bits.
      ops.push_back({17, 4, zeros - 4});
      x += zeros;
    } else {
      // Other lengths, and zeros in runs under 4, are sent as (prev - len) mod 17. For example, a
      // previous length of 0 and a new length of 5 give symbol 12.
      ops.push_back({(prev[x] + 17u - len[x]) % 17, 0, 0});
      ++x;
    }
  }
  std::vector<uint32_t> freq(20, 0);
  for (const Op& op : ops) ++freq[op.sym];
  // The limit of 15 lets each pretree length fit the 4-bit field written below.
  const std::vector<uint8_t> pl = CodeLengths(freq, 15);
  const std::vector<uint32_t> pc = Codes(pl);
  for (unsigned i = 0; i < 20; ++i) bits->Put(pl[i], 4);
  for (const Op& op : ops) {
    bits->Put(pc[op.sym], pl[op.sym]);
    if (op.extra_bits) bits->Put(op.extra, op.extra_bits);
  }
  // The previous lengths are updated, so the next block's lengths are sent as changes from these.
  std::memcpy(prev + first, len + first, last - first);
}

class Encoder {
 public:
  Encoder(const std::string& section, const LzxEncodeOptions& o, LzxStream* out)
      : s_(section), o_(o), out_(out), bits_(&out->data) {}

  void Run() {
    // The interval in bytes is frames times 32768; two frames make 65536 bytes.
    const uint64_t interval = uint64_t{o_.reset_interval_frames} * kFrame;
    for (uint64_t start = 0; start < s_.size(); start += interval) EncodeInterval(start, start + interval);
  }

 private:
  void EncodeInterval(uint64_t start, uint64_t end) {
    interval_start_ = start;
    // Each interval starts afresh: repeated offsets are 1, previous lengths are zero, and the hash
    // tables are empty, so nothing refers to earlier data.
    r_ = {1, 1, 1};
    // The size covers the main tree of the largest window, which has 50 slots.
    main_prev_.assign(kLiterals + 8 * 50, 0);
    length_prev_.assign(249, 0);
    heads_.assign(1 << 16, UINT64_MAX);
    chain_.assign(end - start, UINT64_MAX);
    // This records where the interval's first frame begins.
    out_->frame_offsets.push_back(out_->data.size());
    // One bit flags E8, then its 32-bit size follows as two 16-bit halves, high half first.
    if (o_.e8_size != 0) {
      bits_.Put(1, 1);
      bits_.Put(static_cast<uint32_t>(o_.e8_size) >> 16, 16);
      bits_.Put(static_cast<uint32_t>(o_.e8_size) & 0xFFFF, 16);
    } else {
      bits_.Put(0, 1);
    }
    size_t turn = 0;
    for (uint64_t at = start; at < end; ++turn) {
      const uint64_t length = std::min<uint64_t>(o_.block_size, end - at);
      // The block types cycle, and `turn` restarts at each interval.
      const int type = o_.block_types[turn % o_.block_types.size()];
      if (type == 3)
        Uncompressed(at, length, at + length == end);
      else
        Compressed(type, at, length);
      at += length;
    }
  }

  // The data as the decoder sees it before undoing E8: frames translated.
  uint8_t At(uint64_t i) const { return static_cast<uint8_t>(input_[i]); }

  void FrameBoundary(uint64_t pos) {
    // An offset is recorded only at a frame start that lies inside the section and does not begin
    // an interval, because EncodeInterval records interval starts itself.
    if (pos % kFrame == 0 && pos < s_.size() && pos % (uint64_t{o_.reset_interval_frames} * kFrame) != 0)
      out_->frame_offsets.push_back(out_->data.size());
  }

  void Uncompressed(uint64_t at, uint64_t length, bool ends_interval) {
    // The block type takes 3 bits and the length 24 bits, high 16 first.
    bits_.Put(3, 3);
    bits_.Put(static_cast<uint32_t>(length >> 8), 16);
    bits_.Put(static_cast<uint32_t>(length & 0xFF), 8);
    // After padding to a word come the three repeated offsets, 32-bit little-endian.
    bits_.PadForBytes();
    for (uint32_t r : r_)
      for (int k = 0; k < 4; ++k) out_->data.push_back(static_cast<char>(r >> (8 * k)));
    for (uint64_t i = at; i < at + length; ++i) {
      if (i != at) FrameBoundary(i);
      out_->data.push_back(static_cast<char>(At(i)));
      // Raw bytes are hashed too, so later compressed blocks can match against them.
      Insert(i);
    }
    // The padding byte of an odd block, read unless a reset point follows.
    if ((length & 1) && !ends_interval) out_->data.push_back('\0');
    if (!ends_interval) FrameBoundary(at + length);
  }

  void Insert(uint64_t i) {
    // The hash needs three bytes.
    if (i + 3 > s_.size()) return;
    const uint32_t h = (At(i) * 2654435761u ^ At(i + 1) * 40503u ^ At(i + 2)) & 0xFFFF;
    // Chains link each position to the previous one with the same hash, indexed from the interval
    // start.
    chain_[i - interval_start_] = heads_[h];
    heads_[h] = i;
  }

  // The longest match at `i` that stays inside the frame and the interval.
  void FindMatch(uint64_t i, uint64_t limit, uint32_t* best_len, uint32_t* best_off, int* repeat) {
    *best_len = 0;
    *repeat = -1;
    // A match is at most 257 bytes and never passes `limit`, which is the frame's or block's end.
    // Requiring at least 3 also keeps i+2 inside for the hash.
    const uint32_t max_len = static_cast<uint32_t>(std::min<uint64_t>(257, limit - i));
    if (max_len < 3 || !o_.matches) return;
    // The offset is bounded by the window and by the distance back to the interval start, so no
    // match reaches before the reset point.
    const uint64_t max_off = std::min<uint64_t>((uint64_t{1} << o_.window_bits) - 3, i - interval_start_);
    auto length_at = [&](uint64_t off) {
      uint32_t n = 0;
      while (n < max_len && At(i + n) == At(i - off + n)) ++n;
      return n;
    };
    // A repeated offset is accepted from length 2.
    for (int k = 0; k < 3; ++k) {
      if (r_[k] == 0 || r_[k] > max_off) continue;
      const uint32_t n = length_at(r_[k]);
      if (n >= 2 && n > *best_len) {
        *best_len = n;
        *best_off = r_[k];
        *repeat = k;
      }
    }
    const uint32_t h = (At(i) * 2654435761u ^ At(i + 1) * 40503u ^ At(i + 2)) & 0xFFFF;
    uint64_t cand = heads_[h];
    // Up to 24 candidates are tried, and the loop stops at the first one too far back.
    for (int tries = 0; tries < 24 && cand != UINT64_MAX && i - cand <= max_off; ++tries) {
      const uint32_t n = length_at(i - cand);
      // A new offset replaces the best so far only when it is at least two bytes longer.
      if (n >= 3 && n > *best_len + 1) {
        *best_len = n;
        *best_off = static_cast<uint32_t>(i - cand);
        *repeat = -1;
      }
      cand = chain_[cand - interval_start_];
    }
  }

  void Compressed(int type, uint64_t at, uint64_t length) {
    // Step 1. Tokens, with where each frame ends inside the block.
    std::vector<Token> tokens;
    std::vector<size_t> frame_ends;  // token index where a frame boundary falls
    const uint64_t end = at + length;
    for (uint64_t i = at; i < end;) {
      if (i != at && i % kFrame == 0) frame_ends.push_back(tokens.size());
      // The limit is the nearer of the block end and the next frame start, so no token crosses a
      // frame.
      const uint64_t limit = std::min(end, (i / kFrame + 1) * kFrame);
      uint32_t len = 0, off = 0;
      int repeat;
      FindMatch(i, limit, &len, &off, &repeat);
      // A 2-byte match is taken only with a repeated offset.
      if (len >= 2 && (repeat >= 0 || len >= 3)) {
        Token t;
        t.match = true;
        t.literal_or_length = len;
        if (repeat >= 0) {
          t.slot = static_cast<uint32_t>(repeat);
          // Using repeat k swaps it to the front, so {a,b,c} with k = 2 becomes {c,b,a}.
          std::swap(r_[0], r_[repeat]);
        } else {
          // Offsets are stored plus 2 because slots 0 to 2 are the repeats. For example, offset 5
          // becomes 7, which is slot 5 with base 6 and footer 1.
          const uint32_t formatted = off + 2;
          t.slot = kSlots.SlotOf(formatted);
          t.footer = formatted - kSlots.base[t.slot];
          r_ = {off, r_[0], r_[1]};
        }
        tokens.push_back(t);
        for (uint32_t k = 0; k < len; ++k) Insert(i + k);
        i += len;
      } else {
        Token t;
        t.literal_or_length = At(i);
        tokens.push_back(t);
        Insert(i);
        ++i;
      }
    }
    // Step 2. The trees.
    const unsigned main_symbols = kLiterals + 8 * PositionSlots(o_.window_bits);
    std::vector<uint32_t> main_freq(main_symbols, 0), length_freq(249, 0), aligned_freq(8, 0);
    for (const Token& t : tokens) {
      if (!t.match) {
        ++main_freq[t.literal_or_length];
        continue;
      }
      // The header is length - 2, capped at 7; at 7 the length tree carries length - 9. For
      // example, length 20 gives header 7 and length symbol 11.
      const uint32_t header = std::min(t.literal_or_length - 2, 7u);
      ++main_freq[kLiterals + t.slot * 8 + header];
      if (header == 7) ++length_freq[t.literal_or_length - 9];
      // The aligned tree counts the low 3 bits of footers that have at least 3 extra bits.
      if (t.slot >= 3 && kSlots.extra[t.slot] >= 3) ++aligned_freq[t.footer & 7];
    }
    const std::vector<uint8_t> main_len = CodeLengths(main_freq, 16), length_len = CodeLengths(length_freq, 16);
    const std::vector<uint32_t> main_code = Codes(main_len), length_code = Codes(length_len);
    // The limit of 7 fits each aligned length in its 3-bit field.
    std::vector<uint8_t> aligned_len = CodeLengths(aligned_freq, 7);
    // With no aligned footers, flat 3-bit lengths still form a complete code.
    if (std::all_of(aligned_len.begin(), aligned_len.end(), [](uint8_t l) { return l == 0; }))
      aligned_len.assign(8, 3);
    const std::vector<uint32_t> aligned_code = Codes(aligned_len);
    // Step 3. The header and the trees, then the tokens, aligning to a word
    // at each frame's end.
    bits_.Put(static_cast<uint32_t>(type), 3);
    bits_.Put(static_cast<uint32_t>(length >> 8), 16);
    bits_.Put(static_cast<uint32_t>(length & 0xFF), 8);
    if (type == 2)
      for (uint8_t l : aligned_len) bits_.Put(l, 3);
    // The main tree is sent in two parts, literals and then match symbols, each with its own
    // pretree.
    WriteLengths(&bits_, main_len.data(), main_prev_.data(), 0, kLiterals);
    WriteLengths(&bits_, main_len.data(), main_prev_.data(), kLiterals, main_symbols);
    WriteLengths(&bits_, length_len.data(), length_prev_.data(), 0, 249);
    size_t next_end = 0;
    uint64_t pos = at;
    for (size_t k = 0; k < tokens.size(); ++k) {
      // A word is aligned before the first token of a new frame, and then its start is recorded.
      if (next_end < frame_ends.size() && frame_ends[next_end] == k) {
        bits_.Align();
        FrameBoundary(pos);
        ++next_end;
      }
      const Token& t = tokens[k];
      if (!t.match) {
        bits_.Put(main_code[t.literal_or_length], main_len[t.literal_or_length]);
        ++pos;
        continue;
      }
      const uint32_t header = std::min(t.literal_or_length - 2, 7u);
      const unsigned sym = kLiterals + t.slot * 8 + header;
      bits_.Put(main_code[sym], main_len[sym]);
      if (header == 7) bits_.Put(length_code[t.literal_or_length - 9], length_len[t.literal_or_length - 9]);
      if (t.slot >= 3) {
        const unsigned extra = kSlots.extra[t.slot];
        if (type == 2 && extra >= 3) {
          // In aligned blocks, the footer's high bits go out plain and its low 3 bits go through
          // the aligned tree.
          bits_.Put(t.footer >> 3, extra - 3);
          bits_.Put(aligned_code[t.footer & 7], aligned_len[t.footer & 7]);
        } else {
          bits_.Put(t.footer, extra);
        }
      }
      pos += t.literal_or_length;
    }
    // A frame that ends with the block ends here too.
    if (end % kFrame == 0) {
      bits_.Align();
      FrameBoundary(end);
    }
  }

 public:
  // This is the E8-translated copy that At reads. EncodeLzx fills it before Run.
  std::string input_;

 private:
  const std::string& s_;
  const LzxEncodeOptions& o_;
  LzxStream* out_;
  Bits bits_;
  uint64_t interval_start_ = 0;
  // The repeated offsets are kept most recent first.
  std::array<uint32_t, 3> r_{1, 1, 1};
  std::vector<uint8_t> main_prev_, length_prev_;
  std::vector<uint64_t> heads_, chain_;
};

}  // namespace

void ApplyE8(std::string* frame, uint32_t position, int32_t e8_size) {
  // Frames of 10 bytes or fewer are left as they are, and the last 10 bytes of a frame are never
  // scanned.
  if (frame->size() <= 10) return;
  auto* p = reinterpret_cast<uint8_t*>(frame->data());
  const size_t end = frame->size() - 10;
  for (size_t i = 0; i < end;) {
    if (p[i] != 0xE8) {
      ++i;
      continue;
    }
    const int64_t pos = int64_t{position} + static_cast<int64_t>(i);
    const int32_t rel = static_cast<int32_t>(uint32_t{p[i + 1]} | uint32_t{p[i + 2]} << 8 | uint32_t{p[i + 3]} << 16 |
                                             uint32_t{p[i + 4]} << 24);
    int64_t abs = rel;
    // Values in [-pos, e8_size-pos) become rel + pos, values in [e8_size-pos, e8_size) become rel
    // - e8_size, and others stay. For example, pos 100, size 1000 and rel 50 give 150.
    if (rel >= -pos && rel < int64_t{e8_size} - pos)
      abs = rel + pos;
    else if (rel >= int64_t{e8_size} - pos && rel < e8_size)
      abs = int64_t{rel} - e8_size;
    const auto v = static_cast<uint32_t>(abs);
    for (int k = 0; k < 4; ++k) p[i + 1 + k] = static_cast<uint8_t>(v >> (8 * k));
    // The E8 byte and its four operand bytes are skipped.
    i += 5;
  }
}

LzxStream EncodeLzx(const std::string& section, const LzxEncodeOptions& options) {
  LzxStream out;
  Encoder e(section, options, &out);
  e.input_ = section;
  if (options.e8_size != 0) {
    const uint64_t length = options.length != 0 ? options.length : section.size();
    // Only the first 32768 frames are translated.
    for (uint64_t at = 0; at < length && at / kFrame < 32768; at += kFrame) {
      std::string frame = section.substr(at, std::min<uint64_t>(kFrame, length - at));
      ApplyE8(&frame, static_cast<uint32_t>(at), options.e8_size);
      // The translated frame replaces its bytes in input_, while `section` is left as given.
      e.input_.replace(at, frame.size(), frame);
    }
  }
  e.Run();
  return out;
}

}  // namespace testing_support
