// make_nested_cfb: writes examples/nested.cfb, the small compound file of the
// quick start (scripts/run-example.sh), with the tests' compound-file writer
// (tests/cfb_writer.h): storages nested three deep, streams in the mini
// stream and one large enough for the file's own sectors, a class id and
// times. State bits stay 0, so that the Windows build run under Wine lists
// the file as the native build does (scripts/conformance.sh).
//
// Usage: make_nested_cfb OUTPUT      (examples/make-examples.sh runs it)
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/cfb_writer.h"

namespace {

using testing_support::CfbWriter;

// 2024-03-01 09:30:00 UTC and 2024-03-02 17:45:00 UTC as FILETIME (100 ns
// since 1601-01-01).
constexpr uint64_t kCreated = 133537590000000000ull;
constexpr uint64_t kModified = 133538751000000000ull;

// A class id of the form {0002xxxx-0000-0000-C000-000000000046}, as the
// registered document classes have, written in the format's byte order.
void SetClass(CfbWriter::Entry& entry, uint16_t low) {
  const uint8_t bytes[16] = {static_cast<uint8_t>(low & 0xFF), static_cast<uint8_t>(low >> 8), 0x02, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  for (int i = 0; i < 16; ++i) entry.clsid[i] = bytes[i];
}

void SetTimes(CfbWriter::Entry& entry) {
  entry.creation_time = kCreated;
  entry.modified_time = kModified;
}

std::string Lines(const char* line, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += std::to_string(i) + ": " + line + "\n";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_nested_cfb OUTPUT\n");
    return 2;
  }
  CfbWriter writer;
  SetClass(writer.entry(CfbWriter::kRoot), 0x0906);
  writer.entry(CfbWriter::kRoot).modified_time = kModified;

  writer.AddStream(CfbWriter::kRoot, u"Contents", "Hello from a compound file.\n");
  // Past the 4096-byte cut-off: kept in the file's own sectors.
  writer.AddStream(CfbWriter::kRoot, u"Log", Lines("a line of the log, long enough to pass the cut-off", 80));

  const uint32_t pictures = writer.AddStorage(CfbWriter::kRoot, u"Pictures");
  SetTimes(writer.entry(pictures));
  writer.AddStream(pictures, u"Picture 1", "P1\n2 2\n1 0\n0 1\n");
  const uint32_t thumbnails = writer.AddStorage(pictures, u"Thumbnails");
  SetTimes(writer.entry(thumbnails));
  writer.AddStream(thumbnails, u"Small", "P1\n1 1\n1\n");

  const uint32_t notes = writer.AddStorage(CfbWriter::kRoot, u"Notes");
  SetClass(writer.entry(notes), 0x0303);
  SetTimes(writer.entry(notes));
  writer.AddStream(notes, u"Readme", "Each storage becomes a directory, each stream a file.\n");
  writer.AddStorage(notes, u"Empty");

  const std::string bytes = writer.Build().bytes;
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_nested_cfb: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
