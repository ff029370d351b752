// Format texts: parsing into the item list of format_items.h, and the text
// shown as "last format" in a failure report.
//
// Grammar, after every blank has been removed and letters folded to upper case
// (blanks are ignored everywhere in a format, also inside numbers):
//
//   format := '(' list ')' anything
//   list   := empty | item { [','] item }      commas between items may be left out
//   item   := [r] '(' list ')'                 r > 0 repeats the group
//           | [r] data                         r > 0 repeats the data item
//           | [sign] k 'P'                     scale factor
//           | [n] 'X' | 'TR' n | 'TL' n | 'T' c
//           | [r] '/' | ':' | 'BN' | 'BZ' | 'S' | 'SP' | 'SS' | '$'
//   data   := 'I' w ['.' m] | ('F'|'D') w ['.' d] | ('E'|'G') w ['.' d ['E' e]]
//           | 'A' [w] | 'L' w | ('O'|'Z') w ['.' m]
//
// Every number is an unsigned decimal of at most nine digits. Two choices go
// beyond the classic list: a real item may leave out ".d" (d is then 0), and a
// bare "X" moves one column. A comma may not stand first or last in a list, nor
// two in a row.
#include <cctype>
#include <optional>
#include <string>

#include "recordio/format_items.h"
#include "recordio/format.h"

namespace recordio {
namespace {

using format_items::Item;
using format_items::Op;

// Groups nested deeper than this are refused; a format field of the matrix
// file holds at most 20 characters, so real formats come nowhere near it, and
// the limit keeps the recursive parser's stack small for any text.
constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::string text) : s_(std::move(text)) {}

  std::unique_ptr<Format::Impl> Run() {
    auto impl = std::make_unique<Format::Impl>();
    impl_ = impl.get();
    if (!Eat('(')) return nullptr;
    if (!List(1) || !Eat(')') || too_long_) return nullptr;
    return impl;
  }

 private:
  bool AtEnd() const { return i_ >= s_.size(); }
  char Peek() const { return AtEnd() ? '\0' : s_[i_]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // An unsigned number, when one stands here. One of more than nine digits
  // spoils the whole format (too_long_), which Run() then refuses.
  std::optional<int32_t> Number() {
    if (!IsDigit(Peek())) return std::nullopt;
    int32_t v = 0;
    int digits = 0;
    while (IsDigit(Peek())) {
      if (++digits > 9) {
        too_long_ = true;
        return 0;
      }
      v = v * 10 + (s_[i_++] - '0');
    }
    return v;
  }
  // A number that must be there and be positive.
  bool Positive(int32_t* out) {
    auto n = Number();
    if (!n || *n <= 0) return false;
    *out = *n;
    return true;
  }

  void Add(Op op, int32_t repeat = 1, int32_t width = 0, int32_t decimals = 0) {
    Item it;
    it.op = op;
    it.repeat = repeat;
    it.width = width;
    it.decimals = decimals;
    impl_->items.push_back(it);
  }

  // The items of one parenthesised list, up to (not including) its ')'.
  bool List(int depth) {
    if (depth > kMaxDepth) return false;
    if (depth > impl_->max_depth) impl_->max_depth = depth;
    if (Peek() == ')') return true;  // "()" is an empty list
    for (;;) {
      if (!ParseItem(depth)) return false;
      if (Peek() == ')') return true;
      if (Eat(',') && (Peek() == ')' || Peek() == ',')) return false;
      if (AtEnd()) return false;
    }
  }

  bool ParseItem(int depth) {
    // A sign belongs only to a scale factor.
    if (Peek() == '+' || Peek() == '-') {
      const bool negative = s_[i_++] == '-';
      auto k = Number();
      if (!k || !Eat('P')) return false;
      Add(Op::kScale, 1, negative ? -*k : *k);
      return true;
    }
    const std::optional<int32_t> count = Number();
    if (too_long_) return false;
    const char c = Peek();
    if (AtEnd()) return false;
    ++i_;
    switch (c) {
      case 'P':
        if (!count) return false;
        Add(Op::kScale, 1, *count);
        return true;
      case 'X':
        if (count && *count <= 0) return false;
        Add(Op::kRight, 1, count ? *count : 1);
        return true;
      case '/':
        if (count && *count <= 0) return false;
        Add(Op::kSlash, count ? *count : 1);
        return true;
      case '(': {
        if (count && *count <= 0) return false;
        const size_t open = impl_->items.size();
        Add(Op::kGroupOpen, count ? *count : 1);
        if (!List(depth + 1) || !Eat(')')) return false;
        const size_t close = impl_->items.size();
        Add(Op::kGroupClose);
        impl_->items[open].link = static_cast<int32_t>(close);
        impl_->items[close].link = static_cast<int32_t>(open);
        if (depth == 1) impl_->revert_to = open;
        return true;
      }
      default:
        break;
    }
    if (count) {
      if (*count <= 0) return false;
      return DataItem(c, *count);
    }
    switch (c) {
      case 'T': {
        Op op = Op::kColumn;
        if (Eat('L')) op = Op::kLeft;
        else if (Eat('R')) op = Op::kRight;
        int32_t n;
        if (!Positive(&n)) return false;
        Add(op, 1, n);
        return true;
      }
      case ':':
        Add(Op::kColon);
        return true;
      case 'B':
        if (Eat('N')) Add(Op::kBlankNull);
        else if (Eat('Z')) Add(Op::kBlankZero);
        else return false;
        return true;
      case 'S':
        if (!Eat('P')) Eat('S');
        Add(Op::kNothing);
        return true;
      case '$':
        Add(Op::kNothing);
        return true;
      default:
        return DataItem(c, 1);
    }
  }

  // The data item whose letter `c` has just been read.
  bool DataItem(char c, int32_t repeat) {
    int32_t w = 0, d = 0, ignored = 0;
    switch (c) {
      case 'I':
      case 'O':
      case 'Z':
        if (!Positive(&w)) return false;
        if (Eat('.') && !Number()) return false;  // the minimum digit count m
        Add(c == 'I' ? Op::kInteger : c == 'O' ? Op::kOctal : Op::kHex, repeat, w);
        return true;
      case 'F':
      case 'D':
      case 'E':
      case 'G': {
        if (!Positive(&w)) return false;
        if (Eat('.')) {
          auto n = Number();
          if (!n) return false;
          d = *n;
          // Ew.dEe and Gw.dEe: the exponent width e plays no part on input.
          if ((c == 'E' || c == 'G') && Peek() == 'E' && i_ + 1 < s_.size() &&
              IsDigit(s_[i_ + 1])) {
            ++i_;
            if (!Positive(&ignored)) return false;
          }
        }
        Add(Op::kReal, repeat, w, d);
        impl_->items.back().general = c == 'G';
        return true;
      }
      case 'A':
        if (IsDigit(Peek()) && !Positive(&w)) return false;
        Add(Op::kText, repeat, w);
        return true;
      case 'L':
        if (!Positive(&w)) return false;
        Add(Op::kLogical, repeat, w);
        return true;
      default:
        return false;
    }
  }

  std::string s_;
  size_t i_ = 0;
  bool too_long_ = false;
  Format::Impl* impl_ = nullptr;
};

}  // namespace

std::unique_ptr<Format> Format::Parse(std::string_view text) {
  // Blanks go first, wherever they stand; everything else is folded to upper
  // case so that "(3e26.18)" and "(3E26.18)" are the same format.
  std::string folded;
  folded.reserve(text.size());
  for (char c : text) {
    if (c == ' ') continue;
    folded.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  auto impl = Parser(std::move(folded)).Run();
  if (!impl) return nullptr;
  return std::unique_ptr<Format>(new Format(std::move(impl)));
}

Format::Format(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Format::~Format() = default;

std::string_view Format::Shown(std::string_view text) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return text;
  int depth = 0;
  for (size_t i = open; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      return text.substr(0, i + 1);
    }
  }
  return text;
}

}  // namespace recordio
