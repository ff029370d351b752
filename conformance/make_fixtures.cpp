// make_fixtures: writes the conformance set's compound files that the
// platform's own structured storage will not write, with the tests'
// compound-file writer (tests/cfb_writer.h): names holding the characters
// that the format forbids (slash, backslash, colon, exclamation mark) or
// none at all, state bits and times, and a few damaged files.
//
// Usage: make_fixtures OUTPUT_DIRECTORY
// Prints one line per file: its name and what it holds or how it is damaged.
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/cfb_writer.h"

namespace {

using testing_support::CfbWriter;
using testing_support::PatternBytes;

// 2020-02-29 12:34:56.7890123 UTC and 1999-12-31 23:59:59 UTC as FILETIME.
constexpr uint64_t kTimeA = 132275300967890123ull;
constexpr uint64_t kTimeB = 125911583990000000ull;

void SetClass(CfbWriter::Entry& entry, uint8_t first) {
  for (int i = 0; i < 16; ++i) entry.clsid[i] = static_cast<uint8_t>(first + 17 * i);
}

bool Save(const std::string& directory, const char* name, const std::string& bytes, const char* what) {
  std::ofstream out(directory + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_fixtures: cannot write %s/%s\n", directory.c_str(), name);
    return false;
  }
  std::printf("%s: %s\n", name, what);
  return true;
}

// Names with the characters the format forbids, an empty name, and state
// bits and times on storages and the root.
std::string ForbiddenNames(int version) {
  CfbWriter writer(CfbWriter::Options{version});
  CfbWriter::Entry& root = writer.entry(CfbWriter::kRoot);
  SetClass(root, 0x10);
  root.state_bits = version == 3 ? 0x00000003 : 0xFEDC0004;
  root.modified_time = kTimeA;
  writer.AddStream(CfbWriter::kRoot, u"a/b", PatternBytes(10, 1));
  writer.AddStream(CfbWriter::kRoot, u"back\\slash", PatternBytes(11, 2));
  writer.AddStream(CfbWriter::kRoot, u"ab:c", PatternBytes(12, 3));
  writer.AddStream(CfbWriter::kRoot, u"x:y", PatternBytes(13, 4));
  writer.AddStream(CfbWriter::kRoot, u"bang!", PatternBytes(14, 5));
  writer.AddStream(CfbWriter::kRoot, u"", PatternBytes(15, 6));
  // Distinct names that clean to names differing only in case.
  writer.AddStream(CfbWriter::kRoot, u"Case\u00E9x", PatternBytes(18, 10));
  writer.AddStream(CfbWriter::kRoot, u"CASE\u00EAx", PatternBytes(19, 11));
  const uint32_t slashed = writer.AddStorage(CfbWriter::kRoot, u"dir/with\\both");
  writer.AddStream(slashed, u"in", PatternBytes(16, 7));
  const uint32_t colon = writer.AddStorage(CfbWriter::kRoot, u"st:orage");
  writer.AddStream(colon, u"lost", PatternBytes(17, 8));
  const uint32_t timed = writer.AddStorage(CfbWriter::kRoot, u"Timed");
  CfbWriter::Entry& t = writer.entry(timed);
  SetClass(t, 0x20);
  t.state_bits = 0x80000000;
  t.creation_time = kTimeB;
  t.modified_time = kTimeA;
  const uint32_t inner = writer.AddStorage(timed, u"Inner");
  writer.entry(inner).state_bits = 0x0000ABCD;
  writer.entry(inner).modified_time = kTimeB;
  writer.AddStream(inner, u"data", PatternBytes(5000, 9));
  return writer.Build().bytes;
}

// One large and one small stream, for the damaged variants below.
CfbWriter::Built TwoStreams() {
  CfbWriter writer;
  writer.AddStream(CfbWriter::kRoot, u"Big", PatternBytes(20000, 11));
  writer.AddStream(CfbWriter::kRoot, u"Small", PatternBytes(300, 12));
  const uint32_t dir = writer.AddStorage(CfbWriter::kRoot, u"Dir");
  writer.AddStream(dir, u"After", PatternBytes(4100, 13));
  return writer.Build();
}

// Streams and a storage whose stored name lengths are wrong.
std::string WrongNameLengths() {
  CfbWriter writer;
  struct Named {
    std::u16string name;
    uint16_t stored_length;
  };
  const Named kStreams[] = {
      {u"\u0005DocumentSummaryInformation", 52},  // two units short
      {u"Zero", 0},
      {u"Odd", 7},
      {u"Above64", 66},
      {u"Padded", 30},
  };
  unsigned seed = 30;
  for (const Named& n : kStreams) {
    const uint32_t id = writer.AddStream(CfbWriter::kRoot, n.name, PatternBytes(100 + seed, seed));
    writer.entry(id).name_length = n.stored_length;
    ++seed;
  }
  const uint32_t storage = writer.AddStorage(CfbWriter::kRoot, u"Storage");
  writer.entry(storage).name_length = 4;
  writer.AddStream(storage, u"Inside", PatternBytes(5000, 40));
  return writer.Build().bytes;
}

}  // namespace

// The damaged files. Each keeps the rest of the file readable, so the
// comparison covers how far each side gets.
bool SaveDamagedFiles(const std::string& dir) {
  bool ok = true;
  {
    CfbWriter::Built built = TwoStreams();
    built.bytes.resize(built.SectorOffset(built.chains[1][20]) + 100);
    ok = Save(dir, "damaged_cut_in_stream.cfb", built.bytes,
              "cut inside the large stream's data: \"Read error\" for it") && ok;
  }
  {
    CfbWriter::Built built = TwoStreams();
    built.SetFat(built.chains[1][5], CfbWriter::kEndOfChain);
    ok = Save(dir, "damaged_chain_short.cfb", built.bytes,
              "the large stream's FAT chain ends after 6 of its 40 sectors") && ok;
  }
  {
    CfbWriter::Built built = TwoStreams();
    built.SetFat(built.chains[1][5], 0x00FFFFFF);
    ok = Save(dir, "damaged_chain_out_of_range.cfb", built.bytes,
              "the large stream's FAT chain points past the end of the file") && ok;
  }
  {
    CfbWriter::Built built = TwoStreams();
    built.SetMiniFat(built.chains[2][1], built.chains[2][0]);
    ok = Save(dir, "damaged_mini_chain_loop.cfb", built.bytes, "the small stream's mini FAT chain loops back") && ok;
  }
  {
    CfbWriter::Built built = TwoStreams();
    built.Put32(built.EntryOffset(3) + CfbWriter::kChild, 77);
    ok = Save(dir, "damaged_child_out_of_range.cfb", built.bytes,
              "a storage whose child is an entry past the directory's end") && ok;
  }
  // Not here, because Wine does not survive them (the native reader does,
  // and its own tests cover them): a FAT chain that loops back (Wine's Read
  // never returns), and a storage that contains itself (Wine's storage
  // enumerates it inside itself again and again, and the walk ends only at
  // the walker's depth limit, after many minutes).
  {
    CfbWriter::Built built = TwoStreams();
    built.Put64(built.EntryOffset(2) + CfbWriter::kSize, 0x7FFFFFF0);
    ok = Save(dir, "damaged_size_past_end.cfb", built.bytes,
              "a stream's declared size far beyond the file") && ok;
  }
  // Damage that the platform reads through, and the native reader with it.
  ok = Save(dir, "damaged_name_lengths.cfb", WrongNameLengths(),
            "stored name lengths that disagree with the names' terminators: too short (the name "
            "would end in \"Informati\"), 0, odd, above 64, too long; the names are read to their "
            "terminators") && ok;
  {
    CfbWriter::Built built = TwoStreams();
    built.Put16(28, 0xFEFF);                           // byte order
    built.Put16(CfbWriter::kMajorVersion, 2);
    built.Put32(CfbWriter::kNumFatSectors, 200);       // the DIFAT lists one
    built.bytes[built.EntryOffset(0) + CfbWriter::kObjectType] = 1;  // root entry typed as a storage
    ok = Save(dir, "damaged_header_fields.cfb", built.bytes,
              "byte order, major version, FAT sector count and the root entry's type damaged: "
              "fields that no reading needs") && ok;
  }
  {
    CfbWriter::Built built = TwoStreams();
    built.bytes.resize(300);
    ok = Save(dir, "damaged_cut_in_header.cfb", built.bytes, "cut inside the header: opens nowhere") && ok;
  }
  return ok;
}

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixtures OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;

  ok = Save(dir, "writer_names_v3.cfb", ForbiddenNames(3),
            "names with / \\ : ! or none, names equal but for case once cleaned; state bits, class ids and times (version 3)") && ok;
  ok = Save(dir, "writer_names_v4.cfb", ForbiddenNames(4),
            "the same with 4096-byte sectors (version 4)") && ok;

  ok = Save(dir, "two_streams.cfb", TwoStreams().bytes, "the intact file that the damaged ones below start from") && ok;

  ok = SaveDamagedFiles(dir) && ok;
  ok = Save(dir, "not_compound.txt", "plain text, not a compound file\r\n",
            "a plain file: neither opener accepts it") && ok;
  return ok ? 0 : 1;
}
