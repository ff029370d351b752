// Read statements: walking the compiled format item by item, keeping the
// position in the current line, cutting fields out of it and moving from line
// to line.
//
// Columns are counted from 0 at the start of the current line and may lie
// beyond its last character: a field there reads as blanks, and a field that
// straddles the end reads its missing columns as blanks. Backward positioning
// (TLn, Tc) works on these columns, within the current line. When the line is
// the last one and has no line end, the data ends there instead: a field that
// needs a column beyond it meets the end of the file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "recordio/format_items.h"
#include "recordio/input_fields.h"
#include "recordio/read_statement.h"

namespace recordio {

using format_items::IsData;
using format_items::Item;
using format_items::Op;

struct ReadStatement::State {
  // The file, shared with the statements before and after this one.
  std::string_view data;
  size_t* next_unread = nullptr;  // RecordInput::pos_
  bool* met_end = nullptr;        // RecordInput::at_end_

  // The current line: `length` characters at `line`, without its line end.
  const char* line = nullptr;
  size_t length = 0;
  bool has_end = false;   // false for a last line without a line feed
  size_t following = 0;   // offset of the line after it
  size_t column = 0;

  int scale = 0;
  bool blank_zero = false;
  size_t plain_fields = 0;
  ReadError error = ReadError::kNone;
  bool failed_at_start = false;
  bool finished = false;

  // Where the walk through the format stands.
  const Item* items = nullptr;
  size_t item_count = 0;
  size_t revert_to = 0;
  size_t pc = 0;
  int32_t repeat_left = 0;  // of the data item at pc, 0 before it starts
  bool data_in_pass = false;
  // Items other than data done since the last value. Repeat counts of up to
  // nine digits on nested groups could make a format run for years between
  // two values ("(99999999(99999999X),I1)"); no real format comes near this
  // many steps, so past it the format is refused.
  static constexpr uint64_t kMaxIdleSteps = uint64_t{1} << 22;
  uint64_t idle_steps = 0;
  struct Group {
    size_t open;
    int32_t left;
  };
  std::vector<Group> groups;
  size_t depth = 0;

  void Fail(ReadError e) {
    if (error == ReadError::kNone) error = e;
  }

  void LoadLine() {
    const size_t start = *next_unread;
    column = 0;
    line = data.data() + start;
    const size_t rest = data.size() - start;
    const void* lf = rest ? std::memchr(line, '\n', rest) : nullptr;
    if (lf == nullptr) {
      has_end = false;
      length = rest;
      following = data.size();
      return;
    }
    size_t n = static_cast<size_t>(static_cast<const char*>(lf) - line);
    has_end = true;
    following = start + n + 1;
    if (n > 0 && line[n - 1] == '\r') --n;  // a CR before the LF belongs to the line end
    length = n;
  }

  // Skips the rest of the current line. Skipping a last line that has no line
  // end meets the end of the data.
  void EndLine() {
    if (!has_end) *met_end = true;
    *next_unread = following;
    LoadLine();
  }

  // Everything but a data item: positioning, line ends, modes and groups.
  // False (and a format error) when a format makes no progress for so long
  // that it cannot be a real one.
  bool Control(const Item& it) {
    if (++idle_steps > kMaxIdleSteps) {
      Fail(ReadError::kFormat);
      return false;
    }
    switch (it.op) {
      case Op::kRight:
        column += static_cast<size_t>(it.width);
        break;
      case Op::kLeft:
        column = column > static_cast<size_t>(it.width) ? column - static_cast<size_t>(it.width) : 0;
        break;
      case Op::kColumn:
        column = static_cast<size_t>(it.width) - 1;
        break;
      case Op::kSlash:
        // Once the data has ended, further slashes change nothing.
        for (int32_t r = 0; r < it.repeat && !(*met_end && !has_end); ++r) EndLine();
        break;
      case Op::kScale:
        scale = it.width;
        break;
      case Op::kBlankNull:
        blank_zero = false;
        break;
      case Op::kBlankZero:
        blank_zero = true;
        break;
      case Op::kGroupOpen:
        groups[depth++] = Group{pc, it.repeat};
        break;
      case Op::kGroupClose:
        if (--groups[depth - 1].left > 0) {
          pc = groups[depth - 1].open + 1;
          return true;
        }
        --depth;
        break;
      case Op::kColon:  // values remain, so the statement goes on
      case Op::kNothing:
      default:
        break;
    }
    ++pc;
    return true;
  }

  // The data item for the next value, after doing every item before it; when
  // the items are used up the current line ends and the walk reverts. Null
  // after an error.
  const Item* NextData() {
    if (error != ReadError::kNone) return nullptr;
    for (;;) {
      if (pc == item_count) {
        // A pass without a data item would repeat for ever.
        if (!data_in_pass) {
          Fail(ReadError::kFormat);
          return nullptr;
        }
        EndLine();
        pc = revert_to;
        depth = 0;
        data_in_pass = false;
        continue;
      }
      const Item& it = items[pc];
      if (IsData(it.op)) {
        idle_steps = 0;
        data_in_pass = true;
        if (repeat_left == 0) repeat_left = it.repeat;
        if (--repeat_left == 0) ++pc;
        return &it;
      }
      if (!Control(it)) return nullptr;
    }
  }

  // The next `width` columns of the current line.
  FieldText Field(size_t width) const {
    if (column >= length) return FieldText{line + length, 0, width};
    const size_t avail = length - column;
    if (width <= avail) return FieldText{line + column, width, 0};
    return FieldText{line + column, avail, width - avail};
  }

  // Decodes the numeric field of `width` columns with `decode` and moves past
  // it (or past the comma that ended it). False after an error.
  template <typename Decode>
  bool Numeric(size_t width, Decode&& decode) {
    FieldText f = Field(width);
    // Columns beyond a last line without a line end do not exist: unless a
    // comma ends the field first, it meets the end of the file.
    const bool cut_off = f.pad > 0 && !has_end;
    if (cut_off) {
      if (f.n == 0 || std::memchr(f.p, ',', f.n) == nullptr) {
        *met_end = true;
        Fail(ReadError::kEndOfFile);
        return false;
      }
      f.pad = 0;
    }
    const FieldEnd end = decode(f);
    if (end.error != ReadError::kNone) {
      Fail(end.error);
      return false;
    }
    if (end.comma != FieldEnd::kNoComma) {
      column = static_cast<size_t>(f.p - line) + end.comma + 1;
      return true;
    }
    column += width;
    return true;
  }

  // The plain-field path (see DecodePlainReal): a field that lies wholly on
  // the line and is plain is decoded at once, without the full decoder's
  // rules, and moved past. False leaves the field to Numeric.
  bool OnLine(size_t width) const { return column <= length && width <= length - column; }
  template <typename Decode>
  bool Plain(size_t width, Decode&& decode) {
    if (!OnLine(width) || !decode(line + column, width)) return false;
    column += width;
    ++plain_fields;
    return true;
  }
  bool PlainInteger(size_t width, int64_t* value) {
    return Plain(width, [&](const char* p, size_t n) { return DecodePlainInteger(p, n, value); });
  }
  bool PlainReal(const Item& it, double* value) {
    return !it.general && Plain(static_cast<size_t>(it.width), [&](const char* p, size_t n) {
      return DecodePlainReal(p, n, scale, value);
    });
  }

  // Integer-valued fields (I, L, O, Z) for an integer or real target; a text
  // item here is a format error.
  bool WholeNumber(const Item& it, int64_t* value) {
    const size_t w = static_cast<size_t>(it.width);
    switch (it.op) {
      case Op::kInteger:
        return PlainInteger(w, value) ||
               Numeric(w, [&](FieldText f) { return DecodeInteger(f, blank_zero, value); });
      case Op::kLogical: {
        bool b = false;
        if (!Numeric(w, [&](FieldText f) { return DecodeLogical(f, &b); })) return false;
        *value = b ? 1 : 0;
        return true;
      }
      case Op::kOctal:
      case Op::kHex: {
        uint64_t u = 0;
        const unsigned base = it.op == Op::kOctal ? 8 : 16;
        if (!Numeric(w, [&](FieldText f) { return DecodeRadix(f, base, blank_zero, &u); }))
          return false;
        if (u > static_cast<uint64_t>(INT64_MAX)) {
          Fail(ReadError::kUnexpectedCharacter);
          return false;
        }
        *value = static_cast<int64_t>(u);
        return true;
      }
      default:
        Fail(ReadError::kFormat);
        return false;
    }
  }
};

ReadStatement::ReadStatement(RecordInput& input, const Format& format)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.data = input.data_;
  s.next_unread = &input.pos_;
  s.met_end = &input.at_end_;
  const Format::Impl& impl = format.impl();
  s.items = impl.items.data();
  s.item_count = impl.items.size();
  s.revert_to = impl.revert_to;
  s.groups.resize(static_cast<size_t>(std::max(impl.max_depth, 1)));
  if (input.at_end_) {
    s.error = ReadError::kEndOfFile;
    s.failed_at_start = true;
    return;
  }
  s.LoadLine();
}

ReadStatement::~ReadStatement() = default;

void ReadStatement::Integer(int32_t* out) {
  State& s = *state_;
  const Item* it = s.NextData();
  if (it == nullptr) return;
  if (it->op == Op::kInteger) {
    int64_t v = 0;
    const size_t w = static_cast<size_t>(it->width);
    if (!s.PlainInteger(w, &v) &&
        !s.Numeric(w, [&](FieldText f) { return DecodeInteger(f, s.blank_zero, &v); }))
      return;
    if (v < INT32_MIN || v > INT32_MAX) {
      s.Fail(ReadError::kUnexpectedCharacter);
      return;
    }
    *out = static_cast<int32_t>(v);
    return;
  }
  if (it->op == Op::kReal) {
    // A real field for an integer variable: its value truncated toward zero.
    double v = 0;
    if (!s.PlainReal(*it, &v) && !s.Numeric(static_cast<size_t>(it->width), [&](FieldText f) {
          return DecodeReal(f, it->decimals, s.scale, s.blank_zero, &v);
        }))
      return;
    if (!(v > -2147483649.0 && v < 2147483648.0)) {
      s.Fail(ReadError::kUnexpectedCharacter);
      return;
    }
    *out = static_cast<int32_t>(v);
    return;
  }
  int64_t v = 0;
  if (!s.WholeNumber(*it, &v)) return;
  if (it->op == Op::kOctal || it->op == Op::kHex) {
    // The bits of a 32-bit word: "FFFFFFFF" under Z8 is -1.
    if (v > 0xFFFFFFFFll) {
      s.Fail(ReadError::kUnexpectedCharacter);
      return;
    }
    *out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return;
  }
  if (v < INT32_MIN || v > INT32_MAX) {
    s.Fail(ReadError::kUnexpectedCharacter);
    return;
  }
  *out = static_cast<int32_t>(v);
}

void ReadStatement::Real(double* out) {
  State& s = *state_;
  const Item* it = s.NextData();
  if (it == nullptr) return;
  if (it->op == Op::kReal) {
    double v = 0;
    if (s.PlainReal(*it, &v) || s.Numeric(static_cast<size_t>(it->width), [&](FieldText f) {
          return DecodeReal(f, it->decimals, s.scale, s.blank_zero, &v);
        }))
      *out = v;
    return;
  }
  // An integer-valued field for a real variable: the integer's value.
  int64_t v = 0;
  if (s.WholeNumber(*it, &v)) *out = static_cast<double>(v);
}

void ReadStatement::Text(char* out, size_t len) {
  State& s = *state_;
  const Item* it = s.NextData();
  if (it == nullptr) return;
  if (it->op != Op::kText) {
    s.Fail(ReadError::kFormat);
    return;
  }
  const size_t w = it->width > 0 ? static_cast<size_t>(it->width) : len;
  const FieldText f = s.Field(w);
  if (f.pad > 0 && !s.has_end) {
    *s.met_end = true;
    s.Fail(ReadError::kEndOfFile);
    return;
  }
  // The field's w characters (the missing ones blank); a variable shorter
  // than the field takes the rightmost ones, a longer one is blank-filled.
  const size_t skip = w > len ? w - len : 0;
  const size_t taken = w - skip;
  const size_t real = f.n > skip ? std::min(f.n - skip, taken) : 0;
  if (real > 0) std::memcpy(out, f.p + skip, real);
  std::memset(out + real, ' ', len - real);
  s.column += w;
}

ReadError ReadStatement::Finish() {
  State& s = *state_;
  if (s.finished || s.error != ReadError::kNone) {
    s.finished = true;
    return s.error;
  }
  s.finished = true;
  // Do what stands before the next data item or a colon (a slash there still
  // ends its line), then skip the rest of the line.
  while (s.pc < s.item_count) {
    const Item& it = s.items[s.pc];
    if (IsData(it.op) || it.op == Op::kColon) break;
    if (!s.Control(it)) return s.error;
  }
  s.EndLine();
  return s.error;
}

ReadError ReadStatement::error() const { return state_->error; }

bool ReadStatement::failed_at_start() const { return state_->failed_at_start; }

size_t ReadStatement::plain_fields() const { return state_->plain_fields; }

}  // namespace recordio
