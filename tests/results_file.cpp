/*
 * Checks and reads the results text line by line: a dimension line, then U, V and S, each a label
 * line and value lines whose number follows from the dimensions. The first bad line or field ends
 * the parse and is returned as text. ResultsLayoutProblem then compares the dimensions with the
 * expected ones; both give "" on success.
 */
#include "tests/results_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace testing_support {

namespace {

// One field of the results file: a D16.8 edit, or a non-finite value written
// right-aligned in the field.
bool IsValueField(const std::string& field) {
  // Two blanks or a blank and a minus, then eight digits after "0.", then an exponent as "E+01"
  // or, with three digits, as "-100"; or a word padded with blanks. For example "
  // 0.12345678E+01".
  static const std::regex kField(
      R"(( {2}| -)0\.[0-9]{8}(E[+-][0-9]{2}|[+-][0-9]{3})| *-?Infinity| *NaN)");
  // The word forms allow any number of leading blanks, so the 16-character width is checked here.
  return field.size() == 16 && std::regex_match(field, kField);
}

double FieldValue(const std::string& field) {
  // Non-finite values are written as words.
  if (field.find("NaN") != std::string::npos) return std::nan("");
  if (field.find("Infinity") != std::string::npos)
    return field.find('-') != std::string::npos ? -HUGE_VAL : HUGE_VAL;
  std::string text = field;
  // "0.10000000-100": the exponent letter is left out for three digits.
  if (text.find('E') == std::string::npos) {
    // The last sign is the exponent's: " -0.10000000-100" becomes " -0.10000000E-100", which
    // strtod reads as -1e-101.
    const size_t sign = text.find_last_of("+-");
    text.insert(sign, "E");
  }
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

std::string ParseResultsFile(const std::string& text, ResultsFile* r) {
  std::istringstream in(text);
  std::string line;
  // Rebuilding the line rejects what sscanf would let through, such as a trailing blank or other
  // spacing.
  if (!std::getline(in, line) || std::sscanf(line.c_str(), "   Dimension %d X %d", &r->n, &r->p) != 2 ||
      line != "   Dimension " + std::to_string(r->n) + " X " + std::to_string(r->p))
    return "dimension line: " + line;
  const struct {
    const char* label;
    std::vector<double>* values;
    size_t count;
  } kSections[] = {{" U = ", &r->u, size_t(r->n) * r->n},
                   {" V = ", &r->v, size_t(r->p) * r->p},
                   {" S = ", &r->s, size_t(r->p)}};
  for (const auto& section : kSections) {
    if (!std::getline(in, line) || line != section.label) return std::string("label ") + section.label;
    // Six fields a line, rounded up, so 9 values take 2 lines; an empty section still has its one
    // empty line.
    const size_t lines = section.count == 0 ? 1 : (section.count + 5) / 6;
    for (size_t l = 0; l < lines; ++l) {
      if (!std::getline(in, line)) return std::string("section ends early: ") + section.label;
      // The last line holds the rest: for 9 values, 6 then 3 fields, so the second line is 2 + 48
      // = 50 characters long.
      const size_t fields = section.count == 0 ? 0 : std::min<size_t>(6, section.count - l * 6);
      if (line.size() != (fields == 0 ? 0 : 2 + 16 * fields) || (fields > 0 && line.substr(0, 2) != "  "))
        return "value line: " + line;
      for (size_t k = 0; k < fields; ++k) {
        const std::string field = line.substr(2 + 16 * k, 16);
        if (!IsValueField(field)) return "value field: [" + field + "]";
        if (field.find_first_of("IN") != std::string::npos) ++r->non_finite;
        section.values->push_back(FieldValue(field));
      }
    }
  }
  if (std::getline(in, line)) return "extra line: " + line;
  if (text.back() != '\n') return "no line end at the end";
  return "";
}

std::string ResultsLayoutProblem(const std::string& text, int n, int p) {
  ResultsFile r;
  const std::string problem = ParseResultsFile(text, &r);
  if (!problem.empty()) return problem;
  if (r.n != n || r.p != p)
    return "dimensions " + std::to_string(r.n) + " X " + std::to_string(r.p) + ", not " + std::to_string(n) +
           " X " + std::to_string(p);
  return "";
}

}  // namespace testing_support
