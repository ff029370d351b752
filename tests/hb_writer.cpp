// Harwell-Boeing writer for tests; see hb_writer.h.
#include "tests/hb_writer.h"

#include <cstdio>
#include <string>

namespace testing_support {

namespace {

// `text` cut or blank-padded to `width` columns.
std::string Field(const std::string& text, size_t width) {
  // substr cuts the text to `width` columns and resize pads a shorter one with blanks, so "RUA" at
  // width 14 becomes "RUA" and 11 blanks, and an empty text becomes `width` blanks.
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

std::string Int(long long value, int width) {
  char buf[64];
  // The width is taken from the argument, so Int(3, 14) gives 13 blanks and "3". A value wider
  // than `width` is printed whole, which makes its field longer.
  std::snprintf(buf, sizeof buf, "%*lld", width, value);
  return buf;
}

// Lines of `per_line` items each, at least one line.
template <typename T, typename Format>
std::string Section(const std::vector<T>& items, int per_line, Format format) {
  std::string text;
  // An empty section still yields one line, which agrees with Lines counting one line for zero
  // items.
  if (items.empty()) return "\n";
  for (size_t k = 0; k < items.size(); ++k) {
    text += format(items[k]);
    // A line ends after every `per_line`-th item and after the last one, so 12 items at 10 per
    // line make lines of 10 and 2.
    if ((k + 1) % per_line == 0 || k + 1 == items.size()) text += "\n";
  }
  return text;
}

size_t Lines(size_t count, int per_line) {
  // This is a ceiling division, so 11 pointers at 10 per line take 2 lines. Zero items count as
  // one line, as Section writes one.
  return count == 0 ? 1 : (count + per_line - 1) / per_line;
}

}  // namespace

HbFile HbFromRows(const std::vector<std::vector<double>>& rows) {
  HbFile hb;
  hb.rows = static_cast<int>(rows.size());
  // The column count comes from the first row, and every row is indexed up to it.
  hb.cols = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  hb.colptr.push_back(1);
  // Walking column by column yields compressed-column order, with row indices rising inside each
  // column.
  for (int j = 0; j < hb.cols; ++j) {
    for (int i = 0; i < hb.rows; ++i) {
      if (rows[i][j] != 0) {
        hb.rowind.push_back(i + 1);
        hb.values.push_back(rows[i][j]);
      }
    }
    // After each column the pointer is one more than the entries stored so far. For [[3,0],[4,5]]
    // this gives colptr 1 3 4, rowind 1 2 2 and values 3 4 5.
    hb.colptr.push_back(static_cast<int>(hb.rowind.size()) + 1);
  }
  return hb;
}

std::string WriteHb(const HbFile& hb) {
  // A negative nnzero announces the real count. Any other value is written as given, even when it
  // disagrees with rowind.
  const int nnzero = hb.nnzero >= 0 ? hb.nnzero : static_cast<int>(hb.rowind.size());
  const size_t ptrcrd = Lines(hb.colptr.size(), hb.ints_per_line);
  const size_t indcrd = Lines(hb.rowind.size(), hb.ints_per_line);
  const size_t valcrd = Lines(hb.values.size(), hb.values_per_line);
  std::string text;
  text += Field(hb.title, 72) + Field(hb.key, 8) + "\n";
  text += Int(static_cast<long long>(ptrcrd + indcrd + valcrd), 14) + Int(ptrcrd, 14) +
          Int(indcrd, 14) + Int(valcrd, 14) + Int(0, 14) + "\n";
  // The 14 columns of the type field cover the 3-letter type and the 11 skipped columns of the
  // header format.
  text += Field(hb.type, 14) + Int(hb.rows, 14) + Int(hb.cols, 14) + Int(nnzero, 14) +
          Int(0, 14) + "\n";
  text += Field(hb.ptrfmt, 16) + Field(hb.indfmt, 16) + Field(hb.valfmt, 20) + Field("", 20) +
          "\n";
  const auto integer = [&](int v) { return Int(v, hb.int_width); };
  text += Section(hb.colptr, hb.ints_per_line, integer);
  text += Section(hb.rowind, hb.ints_per_line, integer);
  text += Section(hb.values, hb.values_per_line, [&](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, hb.value_printf, v);
    return std::string(buf);
  });
  return text;
}

namespace {

// A count right-aligned in its 14 columns.
std::string Count(const std::string& text) {
  return std::string(text.size() < 14 ? 14 - text.size() : 0, ' ') + text;
}

}  // namespace

std::string TwoByTwo::Text() const {
  // Every field is joined as given, and only the four counts are padded. The other fields carry
  // their own widths, so a damaged field shifts what follows it.
  return title + key + "\n" + line2 + "\n" + type + skipped + Count(rows) + Count(cols) + Count(entries) +
         Count(elemental) + "\n" + ptrfmt + indfmt + valfmt + rhsfmt + "\n" + pointers + "\n" + indices +
         "\n" + values + "\n";
}

std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace testing_support
