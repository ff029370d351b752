// Fuzz target: format texts and the fields read under them (recordio's
// Format::Parse and ReadStatement), the layer below the matrix reader.
//
// The input is three parts, so that seeds and regression files read as text:
//   line 1  the calls to make, one character each:
//             I  Integer()      R  Real()
//             T  Text() of the length in the digits that follow (8 if none)
//             /  Finish() the statement and begin the next one
//           any other character makes one of the three transfers;
//   line 2  the format text;
//   rest    the data that the statements read.
// Besides not crashing, the reader must keep the promises of
// recordio/read_statement.h: a variable is left untouched by a transfer that
// fails and by every transfer after the first error, Finish() returns the
// first error, and a statement that fails at its start fails with the end of
// the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/promise_check.h"
#include "recordio/read_statement.h"

namespace {

using fuzz_support::Broken;
using fuzz_support::Check;

using recordio::ReadError;

// Statements and transfers per input: enough for every format to revert a
// few times, few enough to keep each run short. A statement may take some 4
// million idle format steps before it is refused, so the statements are as
// few as the matrix reader makes.
constexpr size_t kMaxCalls = 256;
constexpr int kMaxStatements = 4;
// The longest text variable of the program is 72 characters.
constexpr size_t kMaxText = 100;

// The next line of `input` from `*pos`, without its line end.
std::string_view NextLine(std::string_view input, size_t* pos) {
  const size_t start = *pos;
  size_t end = input.find('\n', start);
  if (end == std::string_view::npos) end = input.size();
  *pos = end < input.size() ? end + 1 : end;
  return input.substr(start, end - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  size_t pos = 0;
  const std::string_view calls = NextLine(input, &pos);
  const std::string_view format_text = NextLine(input, &pos);
  const std::string_view data = input.substr(pos);

  const std::string_view shown = recordio::Format::Shown(format_text);
  Check(format_text.substr(0, shown.size()) == shown, "Shown() is a prefix of the format text");
  const std::unique_ptr<recordio::Format> format = recordio::Format::Parse(format_text);
  if (!format) return 0;

  recordio::RecordInput in(data);
  auto statement = std::make_unique<recordio::ReadStatement>(in, *format);
  auto finish = [&] {
    const ReadError before = statement->error();
    const bool at_start = statement->failed_at_start();
    const ReadError result = statement->Finish();
    if (before != ReadError::kNone) Check(result == before, "Finish() returns the first error");
    if (at_start) Check(result == ReadError::kEndOfFile, "a failed start is the end of the data");
  };

  int statements = 1;
  for (size_t i = 0; i < calls.size() && i < kMaxCalls; ++i) {
    char c = calls[i];
    if (c == '/') {
      if (++statements > kMaxStatements) break;
      finish();
      statement = std::make_unique<recordio::ReadStatement>(in, *format);
      continue;
    }
    if (c != 'I' && c != 'R' && c != 'T') c = "IRT"[static_cast<unsigned char>(c) % 3];
    switch (c) {
      case 'I': {
        const int32_t kSentinel = 0x5A5A5A5A;
        int32_t v = kSentinel;
        statement->Integer(&v);
        if (statement->error() != ReadError::kNone)
          Check(v == kSentinel, "a failed Integer() leaves its variable untouched");
        break;
      }
      case 'R': {
        const double kSentinel = -1.25e-301;
        double v = kSentinel;
        statement->Real(&v);
        if (statement->error() != ReadError::kNone)
          Check(std::memcmp(&v, &kSentinel, sizeof v) == 0,
                "a failed Real() leaves its variable untouched");
        break;
      }
      default: {
        size_t len = 0;
        bool digits = false;
        while (i + 1 < calls.size() && calls[i + 1] >= '0' && calls[i + 1] <= '9') {
          len = (len * 10 + static_cast<size_t>(calls[++i] - '0')) % (kMaxText + 1);
          digits = true;
        }
        if (!digits) len = 8;
        // Exactly `len` bytes, so that a write past the variable is caught.
        std::unique_ptr<char[]> text(new char[len]);
        std::memset(text.get(), '\x7f', len);
        statement->Text(text.get(), len);
        if (statement->error() != ReadError::kNone) {
          for (size_t k = 0; k < len; ++k)
            Check(text[k] == '\x7f', "a failed Text() leaves its variable untouched");
        }
        break;
      }
    }
  }
  finish();
  return 0;
}
