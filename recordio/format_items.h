// The compiled form of a format text: a flat list of items in text order, with
// each parenthesised group marked by an opening and a closing item that point
// at each other. The read statement walks this list with a program counter and
// a small stack of group repeat counts; nothing is expanded, so "(99999(9I9))"
// costs as little as "(I9)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "recordio/format.h"

namespace recordio {
namespace format_items {

enum class Op : uint8_t {
  // Data items: one value each, `repeat` times in a row.
  kInteger,  // Iw, Iw.m
  kReal,     // Fw.d, Ew.d, Ew.dEe, Dw.d, Gw.d, Gw.dEe
  kText,     // Aw; A alone has width 0, meaning "the variable's length"
  kLogical,  // Lw
  kOctal,    // Ow, Ow.m
  kHex,      // Zw, Zw.m
  // Positioning and control.
  kRight,      // nX, TRn: n columns to the right (n in `width`)
  kLeft,       // TLn: n columns to the left, not before the first
  kColumn,     // Tc: to column c (c in `width`, counted from 1)
  kSlash,      // r/: end the line `repeat` times
  kColon,      // :  end the statement when no values remain
  kScale,      // kP (k in `width`, may be negative)
  kBlankNull,  // BN
  kBlankZero,  // BZ
  kNothing,    // S, SP, SS, $: no effect on input
  kGroupOpen,   // r( : `repeat` is r, `link` the index of the closing item
  kGroupClose,  // )  : `link` the index of the opening item
};

inline bool IsData(Op op) { return op <= Op::kHex; }

struct Item {
  Op op;
  int32_t repeat = 1;
  int32_t width = 0;     // w, or the column count of a positioning item
  int32_t decimals = 0;  // d of a real item
  int32_t link = 0;
  bool general = false;  // a real item written G: kept off the plain-field path
};

}  // namespace format_items

struct Format::Impl {
  std::vector<format_items::Item> items;  // the list inside the outermost parentheses
  // Where the items start again when they are used up while values remain:
  // the opening item of the last group of the outermost level, or 0.
  size_t revert_to = 0;
  // The deepest nesting of groups, for sizing the repeat-count stack.
  int max_depth = 0;
};

}  // namespace recordio
