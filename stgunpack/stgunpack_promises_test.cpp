// What stgunpack promises for damaged compound files and hostile output
// trees, run on the built program with files made by tests/cfb_writer.h:
// truncation at many lengths, FAT and mini FAT chains that loop or leave
// their range, directory entries that point to themselves, to an ancestor or
// out of range, sizes larger than the file, a version 4 header with 512-byte
// sectors, names with "..", "/" and control characters, and an output tree
// that already holds symbolic links. Every run ends with status 0 and nothing
// on standard error, every element that the damage does not touch is still
// unpacked in full, a damaged stream's file holds only the stream's own
// bytes, a link where an element goes is reported as a failed creation and
// left alone, and nothing is written outside the output directory.
//
// The reader's own messages for each damage are pinned by
// compound/damage_test.cpp, the walker's messages by stgunpack's tests; the
// table here is about the whole run.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cfb_writer.h"
#include "tests/ordinary_user.h"
#include "tests/stgunpack_test_util.h"
#include "tests/temp_dir.h"

namespace {

// The built program, run with `args` in `cwd`.
testing_support::RunResult RunStgunpack(const std::vector<std::string>& args, const std::string& cwd) {
  return testing_support::RunStgunpack(STGUNPACK_PATH, args, cwd);
}

namespace fs = std::filesystem;
using testing_support::kZero;
using testing_support::CfbWriter;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

const std::string kReadError = "Read error (file) - terminating this file\n";
const std::string kCannotCreateFile = "Could not create (file) - Ignoring & continuing\n";
const std::string kCannotCreateDir = "Could not create (directory) - Ignoring & continuing\n";

// The fixture: Root { Dir { Inner (300 bytes, mini), Deeper { Deep (100,
// mini) } }, Big (5000 bytes, 10 sectors), Small (200, mini), Last (4100),
// Empty (0) }. Its elements by path in the output tree, with their bytes.
struct Fixture {
  CfbWriter writer;
  uint32_t dir = 0, inner = 0, deeper = 0, deep = 0, big = 0, small = 0, last = 0;
  std::map<std::string, std::string> streams;  // path -> bytes
  std::set<std::string> storages;              // paths

  explicit Fixture(int version = 3) : writer(CfbWriter::Options{version, 0, false}) {
    dir = writer.AddStorage(CfbWriter::kRoot, u"Dir");
    inner = writer.AddStream(dir, u"Inner", PatternBytes(300, 1));
    deeper = writer.AddStorage(dir, u"Deeper");
    deep = writer.AddStream(deeper, u"Deep", PatternBytes(100, 2));
    big = writer.AddStream(CfbWriter::kRoot, u"Big", PatternBytes(5000, 3));
    small = writer.AddStream(CfbWriter::kRoot, u"Small", PatternBytes(200, 4));
    last = writer.AddStream(CfbWriter::kRoot, u"Last", PatternBytes(4100, 5));
    writer.AddStream(CfbWriter::kRoot, u"Empty", "");
    storages = {"Dir", "Dir/Deeper"};
    streams = {{"Dir/Inner", PatternBytes(300, 1)}, {"Dir/Deeper/Deep", PatternBytes(100, 2)},
               {"Big", PatternBytes(5000, 3)},      {"Small", PatternBytes(200, 4)},
               {"Last", PatternBytes(4100, 5)},     {"Empty", ""}};
  }
};

// Every path below `root`, relative, "/" after a directory and "@" after a
// symbolic link (not followed).
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      paths.insert(rel + "@");
      it.disable_recursion_pending();
    } else {
      paths.insert(rel + (it->is_directory() ? "/" : ""));
    }
  }
  return paths;
}

RunResult Unpack(const TempDir& dir) { return RunStgunpack({"f.doc"}, dir.path()); }

// What holds for every run on "f.doc" in a scratch directory that held only
// it (and `extra`, left as it was): status 0, nothing on standard error, and
// nothing outside "f.doc.Contents" but what was there. Within it, only the
// fixture's elements, and each stream's file agrees with the stream's bytes
// as far as both go.
void ExpectContained(const Fixture& f, const TempDir& dir, const RunResult& r,
                     const std::set<std::string>& extra = {}) {
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(0, r.signal);
  EXPECT_EQ("", r.err);
  const std::string out = dir.Join("f.doc.Contents");
  for (const std::string& path : Tree(dir.path())) {
    if (path == "f.doc" || path == "f.doc.Contents/" || extra.count(path)) continue;
    const std::string prefix = "f.doc.Contents/";
    if (path.compare(0, prefix.size(), prefix) != 0) {
      ADD_FAILURE() << "written outside the output directory: " << path;
      continue;
    }
    const std::string rel = path.substr(prefix.size());
    if (rel.back() == '/') {
      EXPECT_TRUE(f.storages.count(rel.substr(0, rel.size() - 1))) << "unknown directory " << rel;
      continue;
    }
    auto stream = f.streams.find(rel);
    if (stream == f.streams.end()) {
      if (!extra.count(path)) ADD_FAILURE() << "unknown file " << rel;
      continue;
    }
    const std::string bytes = ReadFile(out + "/" + rel);
    const size_t common = std::min(bytes.size(), stream->second.size());
    EXPECT_EQ(stream->second.substr(0, common), bytes.substr(0, common)) << rel << " holds other bytes";
  }
}

// Every element of the fixture outside `damaged` (paths, with everything
// below them) is unpacked in full.
void ExpectUntouchedUnpacked(const Fixture& f, const TempDir& dir, const std::set<std::string>& damaged) {
  auto is_damaged = [&](const std::string& path) {
    for (const std::string& d : damaged)
      if (path == d || path.compare(0, d.size() + 1, d + "/") == 0) return true;
    return false;
  };
  for (const std::string& s : f.storages) {
    if (is_damaged(s)) continue;
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir.Join("f.doc.Contents/" + s)))) << s;
  }
  for (const auto& [path, bytes] : f.streams) {
    if (is_damaged(path)) continue;
    const std::string file = dir.Join("f.doc.Contents/" + path);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << path;
    if (fs::is_regular_file(fs::symlink_status(file))) {
      EXPECT_EQ(bytes, ReadFile(file)) << path;
    }
  }
}

struct DamageCase {
  const char* what;
  int version;
  std::function<void(Fixture&)> before_build;
  std::function<void(const Fixture&, CfbWriter::Built&)> after_build;
  std::set<std::string> damaged;   // elements that may be missing or incomplete
  std::vector<std::string> lines;  // lines that the listing must hold
};

TEST(StgunpackBadInput, DamageFailsOnlyTheElementsConcerned) {
  auto none = [](Fixture&) {};
  auto no_patch = [](const Fixture&, CfbWriter::Built&) {};
  const DamageCase kCases[] = {
      {"FAT chain loops", 3, none,
       [](const Fixture& f, CfbWriter::Built& b) { b.SetFat(b.chains[f.big][2], b.chains[f.big][0]); },
       {"Big"}, {"\tBig: " + kZero, kReadError}},
      {"FAT chain leaves the file", 3, none,
       [](const Fixture& f, CfbWriter::Built& b) { b.SetFat(b.chains[f.big][0], 0x00ABCDEF); },
       {"Big"}, {"\tBig: " + kZero, kReadError}},
      {"FAT chain runs into a free sector", 3, none,
       [](const Fixture& f, CfbWriter::Built& b) { b.SetFat(b.chains[f.last][0], CfbWriter::kFreeSect); },
       {"Last"}, {"\tLast: " + kZero, kReadError}},
      {"mini FAT chain loops", 3, none,
       [](const Fixture& f, CfbWriter::Built& b) { b.SetMiniFat(b.chains[f.small][1], b.chains[f.small][0]); },
       {"Small"}, {"\tSmall: " + kZero, kReadError}},
      {"mini FAT chain leaves the mini FAT", 3, none,
       [](const Fixture& f, CfbWriter::Built& b) { b.SetMiniFat(b.chains[f.inner][0], 0x7FFFFFF0); },
       {"Dir/Inner"}, {"\t\tInner: " + kZero, kReadError}},
      {"start sector out of range", 4, [](Fixture& f) { f.writer.entry(f.last).start_sector = 0x7FFFFFFF; },
       no_patch, {"Last"}, {"\tLast: " + kZero, kReadError}},
      {"size larger than the file", 3, [](Fixture& f) { f.writer.entry(f.big).size = 0x00FFFFF0; }, no_patch,
       {"Big"}, {"\tBig: " + kZero, kReadError}},
      {"version 4 size beyond 4 GB", 4, [](Fixture& f) { f.writer.entry(f.big).size = 0x100001000; },
       no_patch, {"Big"}, {"\tBig: " + kZero, kReadError}},
      // Whose low 32 bits are 0: the copy still reads what the file holds.
      {"version 4 size a multiple of 4 GB", 4, [](Fixture& f) { f.writer.entry(f.big).size = 0x100000000; },
       no_patch, {"Big"}, {"\tBig: " + kZero, kReadError}},
      {"storage that contains itself", 3, [](Fixture& f) { f.writer.entry(f.deeper).child = f.deeper; },
       no_patch, {"Dir/Deeper/Deep"}, {"\t\tDeeper: " + kZero + "Created (directory)\n"}},
      {"storage that contains its parent", 3, [](Fixture& f) { f.writer.entry(f.deeper).child = f.dir; },
       no_patch, {"Dir/Deeper/Deep"}, {"\t\tDeeper: " + kZero + "Created (directory)\n"}},
      {"storage that contains the root", 3, [](Fixture& f) { f.writer.entry(f.dir).child = CfbWriter::kRoot; },
       no_patch, {"Dir/Inner", "Dir/Deeper"}, {"\tDir: " + kZero + "Created (directory)\n"}},
      {"child out of range", 3, [](Fixture& f) { f.writer.entry(f.deeper).child = 5000; }, no_patch,
       {"Dir/Deeper/Deep"}, {"\t\tDeeper: " + kZero + "Created (directory)\n"}},
      {"sibling that points to itself", 3, [](Fixture& f) { f.writer.entry(f.inner).left = f.inner; }, no_patch,
       {"Dir/Inner", "Dir/Deeper"}, {"\tDir: " + kZero + "Created (directory)\n"}},
      {"sibling out of range", 3, [](Fixture& f) { f.writer.entry(f.inner).right = 0xFFFFFFFA; }, no_patch,
       {"Dir/Inner", "Dir/Deeper"}, {"\tDir: " + kZero + "Created (directory)\n"}},
      {"root's child out of range", 3, [](Fixture& f) { f.writer.entry(CfbWriter::kRoot).child = 0x10000; },
       no_patch, {"Dir", "Big", "Small", "Last", "Empty"}, {}},
      {"unknown object type", 3, [](Fixture& f) { f.writer.entry(f.small).type_byte = 9; }, no_patch,
       {"Small"}, {"\tSmall: " + kZero + "unknown object - Ignoring & continuing\n"}},
      // Damage that the platform reads through: the whole tree is unpacked.
      {"version 4 header with 512-byte sectors", 3, none,
       [](const Fixture&, CfbWriter::Built& b) { b.Put16(CfbWriter::kMajorVersion, 4); }, {}, {}},
      {"version 3 header with 4096-byte sectors", 4, none,
       [](const Fixture&, CfbWriter::Built& b) { b.Put16(CfbWriter::kMajorVersion, 3); }, {}, {}},
      {"FAT sector count beyond the file", 3, none,
       [](const Fixture&, CfbWriter::Built& b) { b.Put32(CfbWriter::kNumFatSectors, 0x40000000); }, {}, {}},
      {"directory chain that loops", 3, none,
       [](const Fixture&, CfbWriter::Built& b) { b.SetFat(b.dir_sectors.back(), b.dir_sectors.front()); }, {},
       {}},
  };
  for (const DamageCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.version);
    c.before_build(f);
    CfbWriter::Built built = f.writer.Build();
    c.after_build(f, built);
    TempDir dir;
    WriteFile(dir.Join("f.doc"), built.bytes);
    const RunResult r = Unpack(dir);
    ExpectContained(f, dir, r);
    EXPECT_TRUE(r.out.starts_with("f.doc: CLSID={")) << r.out;
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, r.out.find(line)) << line << "\n" << r.out;
    ExpectUntouchedUnpacked(f, dir, c.damaged);
  }
}

// Headers that do not open: the fallback is tried, the file is reported as
// not opened, and nothing is created.
TEST(StgunpackBadInput, HeadersThatDoNotOpenCreateNothing) {
  const struct {
    const char* what;
    int version;
    std::function<void(CfbWriter::Built&)> patch;
  } kCases[] = {
      {"sector shift 13", 3, [](auto& b) { b.Put16(CfbWriter::kSectorShift, 13); }},
      {"mini stream cutoff 8192", 4, [](auto& b) { b.Put32(CfbWriter::kMiniCutoff, 8192); }},
      {"no FAT sectors", 3, [](auto& b) { b.Put32(CfbWriter::kNumFatSectors, 0); }},
      {"first FAT sector out of range", 3, [](auto& b) { b.Put32(CfbWriter::kDifat, 0x3FFF); }},
      {"directory start out of range", 3, [](auto& b) { b.Put32(CfbWriter::kFirstDirSector, 0x3FFF); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.version);
    CfbWriter::Built built = f.writer.Build();
    c.patch(built);
    TempDir dir;
    WriteFile(dir.Join("f.doc"), built.bytes);
    const RunResult r = Unpack(dir);
    EXPECT_EQ("f.doc: StgOpenStorage failed, trying chm version...Could not open the specified file - Ignoring & "
              "continuing\n",
              r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(std::set<std::string>{"f.doc"}, Tree(dir.path()));
  }
}

// A file cut at many lengths: through the header, the FAT, the directory, the
// mini stream and the large streams. Each run ends, writes nothing outside its
// output directory, and every file it writes holds its stream's own bytes.
TEST(StgunpackBadInput, TruncatedFilesUnpackWhatTheyHold) {
  for (int version : {3, 4}) {
    Fixture f(version);
    const std::string whole = f.writer.Build().bytes;
    std::set<size_t> sizes;
    const size_t sector = version == 3 ? 512 : 4096;
    for (size_t s = 0; s < whole.size(); s += sector / 4) sizes.insert(s);
    for (size_t s = sector; s < whole.size(); s += sector) sizes.insert({s - 1, s + 1});
    sizes.insert({1, 7, 8, 75, 76, 511, whole.size() - 1});
    for (size_t size : sizes) {
      if (size >= whole.size()) continue;
      SCOPED_TRACE("version " + std::to_string(version) + ", " + std::to_string(size) + " bytes");
      TempDir dir;
      WriteFile(dir.Join("f.doc"), whole.substr(0, size));
      const RunResult r = Unpack(dir);
      ExpectContained(f, dir, r);
      if (!fs::exists(dir.Join("f.doc.Contents"))) {
        EXPECT_TRUE(r.out.ends_with("Could not open the specified file - Ignoring & continuing\n")) << r.out;
      }
    }
  }
}

// Names that would leave the output directory or are not file names: each is
// listed raw, cleaned where it is created, and refused where the cleaned name
// is "." or "..". Every other element is unpacked.
TEST(StgunpackBadInput, NamesWithDotsSlashesAndControlCharacters) {
  CfbWriter w;
  w.AddStream(CfbWriter::kRoot, u"..", "dot dot");
  w.AddStream(CfbWriter::kRoot, u"\x01", "cleaned to a dot");
  const uint32_t up = w.AddStorage(CfbWriter::kRoot, u"\x01\x02");
  w.AddStream(up, u"escaped", "never written");
  w.AddStream(CfbWriter::kRoot, u"../x", "slash");
  w.AddStream(CfbWriter::kRoot, u"a\\b", "backslash");
  w.AddStream(CfbWriter::kRoot, u"\x05Summary", "control");
  w.AddStream(CfbWriter::kRoot, u"<|>\"x", "six");
  const uint32_t sub = w.AddStorage(CfbWriter::kRoot, u"sub/dir");
  w.AddStream(sub, u"s", "inside");
  w.AddStream(CfbWriter::kRoot, u"plain", "plain");
  TempDir dir;
  WriteFile(dir.Join("f.doc"), w.Build().bytes);
  const RunResult r = Unpack(dir);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);
  const std::string refused_file = kZero + kCannotCreateFile;
  for (const std::string& line :
       {"\t..: " + refused_file, "\t\x01: " + refused_file, "\t\x01\x02: " + kZero + kCannotCreateDir,
        "\t../x: " + kZero + "Created (file)\n", "\tsub/dir: " + kZero + "Created (directory)\n",
        "\t\x05Summary: " + kZero + "Created (file)\n"})
    EXPECT_NE(std::string::npos, r.out.find(line)) << line << "\n" << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("\tescaped")) << "a refused storage is not walked";
  EXPECT_EQ((std::set<std::string>{"f.doc", "f.doc.Contents/", "f.doc.Contents/...x", "f.doc.Contents/a.b",
                                   "f.doc.Contents/.Summary", "f.doc.Contents/....x", "f.doc.Contents/sub.dir/",
                                   "f.doc.Contents/sub.dir/s", "f.doc.Contents/plain"}),
            Tree(dir.path()));
  EXPECT_EQ("slash", ReadFile(dir.Join("f.doc.Contents/...x")));
  EXPECT_EQ("six", ReadFile(dir.Join("f.doc.Contents/....x")));
  EXPECT_EQ("inside", ReadFile(dir.Join("f.doc.Contents/sub.dir/s")));
}

// An output tree left with symbolic links where elements go: each link is
// reported as a failed creation and left as it was, nothing outside changes,
// and every other element is unpacked.
TEST(StgunpackBadInput, LinksInTheOutputTreeAreLeftAlone) {
  struct Link {
    std::string at;      // below f.doc.Contents
    std::string target;  // as written in the link
  };
  const struct {
    const char* what;
    std::vector<std::string> dirs;  // real directories made first, below f.doc.Contents
    std::vector<Link> links;
    std::set<std::string> damaged;
    std::vector<std::string> lines;
  } kCases[] = {
      {"a storage's place links to a directory outside", {}, {{"Dir", "../../outside"}}, {"Dir"},
       {"\tDir: " + kZero + kCannotCreateDir}},
      {"a deeper storage's place links outside, by an absolute path", {"Dir"}, {{"Dir/Deeper", "@outside"}},
       {"Dir/Deeper"}, {"\t\tDeeper: " + kZero + kCannotCreateDir}},
      {"a stream's place links to a file outside", {}, {{"Big", "../../outside/secret"}}, {"Big"},
       {"\tBig: " + kZero + kCannotCreateFile}},
      {"a deeper stream's place links to a file outside", {"Dir", "Dir/Deeper"},
       {{"Dir/Deeper/Deep", "../../../../outside/secret"}}, {"Dir/Deeper/Deep"},
       {"\t\t\tDeep: " + kZero + kCannotCreateFile}},
      {"a stream's place holds a dangling link", {}, {{"Last", "../../outside/new-file"}}, {"Last"},
       {"\tLast: " + kZero + kCannotCreateFile}},
      {"a stream's place links into the output tree", {}, {{"Small", "Empty"}}, {"Small"},
       {"\tSmall: " + kZero + kCannotCreateFile}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    TempDir dir;
    WriteFile(dir.Join("f.doc"), f.writer.Build().bytes);
    // The scratch directory holds the file and the output tree; "outside" is
    // a directory beside the scratch directory, reached by "../..".
    ASSERT_EQ(0, mkdir(dir.Join("work").c_str(), 0777));
    const std::string work = dir.Join("work");
    ASSERT_EQ(0, rename(dir.Join("f.doc").c_str(), (work + "/f.doc").c_str()));
    ASSERT_EQ(0, mkdir(dir.Join("outside").c_str(), 0777));
    WriteFile(dir.Join("outside/secret"), "keep");
    ASSERT_EQ(0, mkdir((work + "/f.doc.Contents").c_str(), 0777));
    for (const std::string& d : c.dirs) ASSERT_EQ(0, mkdir((work + "/f.doc.Contents/" + d).c_str(), 0777));
    std::set<std::string> extra;
    for (const Link& link : c.links) {
      const std::string target = link.target == "@outside" ? dir.Join("outside") : link.target;
      ASSERT_EQ(0, symlink(target.c_str(), (work + "/f.doc.Contents/" + link.at).c_str()));
      extra.insert("f.doc.Contents/" + link.at + "@");
    }
    const RunResult r = RunStgunpack({"f.doc"}, work);
    for (const std::string& line : c.lines) EXPECT_NE(std::string::npos, r.out.find(line)) << line << "\n" << r.out;
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    for (const std::string& path : Tree(work)) {
      if (path == "f.doc" || extra.count(path)) continue;
      EXPECT_EQ(0u, path.rfind("f.doc.Contents", 0)) << "written outside the output directory: " << path;
    }
    EXPECT_EQ((std::set<std::string>{"secret"}), Tree(dir.Join("outside")));
    EXPECT_EQ("keep", ReadFile(dir.Join("outside/secret")));
    for (const Link& link : c.links) {
      const std::string at = work + "/f.doc.Contents/" + link.at;
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at))) << link.at;
      const std::string target = link.target == "@outside" ? dir.Join("outside") : link.target;
      EXPECT_EQ(target, fs::read_symlink(at).string()) << link.at;
    }
    for (const auto& [path, bytes] : f.streams) {
      bool damaged = false;
      for (const std::string& d : c.damaged)
        if (path == d || path.compare(0, d.size() + 1, d + "/") == 0) damaged = true;
      if (damaged) continue;
      const std::string file = work + "/f.doc.Contents/" + path;
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << path;
      EXPECT_EQ(bytes, ReadFile(file)) << path;
    }
  }
}

// A second run replaces each existing file of the tree with a new one and
// never writes into the old: a hard link to a file outside keeps that file's
// bytes. What cannot be replaced is refused, never written through: a file
// the user may not write, a file in a directory the user may not write, and
// another user's file in a sticky directory (the last two were overwritten
// in place before). Symbolic links and FIFOs are left alone as ever. The run
// is the ordinary user's, so that permissions deny something.
TEST(StgunpackBadInput, ExistingFilesAreReplacedNeverWrittenThrough) {
  const testing_support::OrdinaryUser user(STGUNPACK_PATH);
  const bool root = geteuid() == 0;
  ASSERT_TRUE(root) << "another user's file in a sticky directory can only be made as root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);

  // The listing of a second run over an untouched tree: the baseline.
  Fixture f;
  const std::string bytes = f.writer.Build().bytes;
  std::string baseline;
  {
    TempDir plain;
    WriteFile(plain.Join("f.doc"), bytes);
    ASSERT_EQ(0, Unpack(plain).exit_code);
    baseline = Unpack(plain).out;
  }

  // The ordinary user's scratch directory: f.doc, its tree from a first
  // run, and "outside" beside them.
  TempDir dir;
  user.Own(dir.path());
  WriteFile(dir.Join("f.doc"), bytes);
  user.Own(dir.Join("f.doc"));
  ASSERT_EQ("", user.Run({"f.doc"}, dir.path()).err);
  ASSERT_EQ(0, mkdir(dir.Join("outside").c_str(), 0777));
  WriteFile(dir.Join("outside/secret"), "keep");
  ASSERT_EQ(0, chmod(dir.Join("outside/secret").c_str(), 0666));  // anyone could write it
  const std::string tree = dir.Join("f.doc.Contents/");
  const auto at = [&](const std::string& path) { return tree + path; };

  const struct {
    const char* what;
    const char* path;
    std::function<void()> make;
    bool refused;  // "Could not create" in place of "Already exists"
  } kCases[] = {
      {"a hard link to a file outside", "Big",
       [&] { ASSERT_EQ(0, unlink(at("Big").c_str())); ASSERT_EQ(0, link(dir.Join("outside/secret").c_str(), at("Big").c_str())); },
       false},
      {"a symbolic link to a file outside", "Small",
       [&] { ASSERT_EQ(0, unlink(at("Small").c_str())); ASSERT_EQ(0, symlink("../outside/secret", at("Small").c_str())); },
       true},
      {"a FIFO", "Last",
       [&] { ASSERT_EQ(0, unlink(at("Last").c_str())); ASSERT_EQ(0, mkfifo(at("Last").c_str(), 0666)); }, true},
      {"a read-only file", "Empty", [&] { WriteFile(at("Empty"), "mine"); ASSERT_EQ(0, chmod(at("Empty").c_str(), 0444)); },
       true},
      {"a file in a directory the user cannot write", "Dir/Inner",
       [&] { WriteFile(at("Dir/Inner"), "mine"); ASSERT_EQ(0, chmod(at("Dir/Inner").c_str(), 0666)); ASSERT_EQ(0, chmod(at("Dir").c_str(), 0555)); },
       true},
      {"another user's file in a sticky directory", "Dir/Deeper/Deep",
       [&] {
         ASSERT_EQ(0, chown(at("Dir/Deeper").c_str(), 0, 0));
         ASSERT_EQ(0, chmod(at("Dir/Deeper").c_str(), 01777));
         WriteFile(at("Dir/Deeper/Deep"), "mine");
         ASSERT_EQ(0, chown(at("Dir/Deeper/Deep").c_str(), 0, 0));
         ASSERT_EQ(0, chmod(at("Dir/Deeper/Deep").c_str(), 0666));
       },
       true},
  };
  // Dir's mode is set last, after the cases inside it have been made.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(c.make());
  }
  const RunResult r = user.Run({"f.doc"}, dir.path());
  chmod(at("Dir").c_str(), 0755);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);

  // The listing is the baseline's but on the refused lines.
  std::string expected = baseline;
  for (const auto& c : kCases) {
    if (!c.refused) continue;
    const std::string path = c.path;
    const std::string leaf = path.substr(path.rfind('/') + 1);
    const std::string indent(1 + std::count(path.begin(), path.end(), '/'), '\t');
    const std::string line = indent + leaf + ": " + kZero + "Already exists (file) - overwriting\n";
    const size_t found = expected.find(line);
    ASSERT_NE(std::string::npos, found) << line;
    expected.replace(found, line.size(), indent + leaf + ": " + kZero + kCannotCreateFile);
  }
  EXPECT_EQ(expected, r.out);

  // The outside file keeps its bytes; the linked name is a new file of the
  // user's own, holding the stream.
  EXPECT_EQ("keep", ReadFile(dir.Join("outside/secret")));
  struct stat st;
  ASSERT_EQ(0, lstat(at("Big").c_str(), &st));
  EXPECT_EQ(1u, st.st_nlink);
  EXPECT_EQ(nobody->pw_uid, st.st_uid);
  EXPECT_EQ(f.streams.at("Big"), ReadFile(at("Big")));
  // What was refused is as it was.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at("Small"))));
  EXPECT_EQ("../outside/secret", fs::read_symlink(at("Small")).string());
  EXPECT_EQ(fs::file_type::fifo, fs::symlink_status(at("Last")).type());
  EXPECT_EQ("mine", ReadFile(at("Dir/Inner")));
  EXPECT_EQ("mine", ReadFile(at("Dir/Deeper/Deep")));
  EXPECT_EQ("mine", ReadFile(at("Empty")));
  // No temporary file is left anywhere.
  const std::set<std::string> expected_outside{"secret"};
  EXPECT_EQ(expected_outside, Tree(dir.Join("outside")));
  for (const std::string& path : Tree(dir.path())) {
    const std::string name = fs::path(path.substr(0, path.size() - (path.back() == '/' || path.back() == '@')))
                                 .filename()
                                 .string();
    EXPECT_EQ(std::string::npos, name.find(".~new")) << "temporary file left: " << path;
  }
}

// A second run gives each replaced file the old one's permission bits,
// owner and group, as writing into it did: private files stay private, a
// file of another user stays theirs (the run is root's, which alone may give
// a file away), and the setuid and setgid bits are dropped. A new name gets
// a new file's mode.
TEST(StgunpackBadInput, ReplacedFilesKeepTheirModeOwnerAndGroup) {
  ASSERT_EQ(0u, geteuid()) << "another user's file can only be made, and kept, as root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  const mode_t mask = umask(0);
  umask(mask);

  Fixture f;
  TempDir dir;
  WriteFile(dir.Join("f.doc"), f.writer.Build().bytes);
  ASSERT_EQ(0, Unpack(dir).exit_code);
  const std::string tree = dir.Join("f.doc.Contents/");

  const struct {
    const char* path;
    mode_t mode;        // set after the first run
    bool other_owner;   // given to nobody and nobody's group
    mode_t kept;        // after the second run
  } kCases[] = {
      {"Big", 0600, false, 0600},
      {"Small", 0640, false, 0640},
      {"Last", 0755, false, 0755},
      {"Dir/Inner", 0640, true, 0640},
      {"Dir/Deeper/Deep", 06755, false, 0755},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string path = tree + c.path;
    if (c.other_owner) {
      ASSERT_EQ(0, chown(path.c_str(), nobody->pw_uid, nobody->pw_gid));
    }
    ASSERT_EQ(0, chmod(path.c_str(), c.mode));
  }
  struct stat st;
  ASSERT_EQ(0, stat((tree + "Empty").c_str(), &st));
  EXPECT_EQ(0666 & ~mask, st.st_mode & 07777) << "a new file's mode";

  const RunResult r = Unpack(dir);
  ASSERT_EQ(0, r.exit_code);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(0, lstat((tree + c.path).c_str(), &st));
    EXPECT_EQ(c.kept, st.st_mode & 07777);
    EXPECT_EQ(c.other_owner ? nobody->pw_uid : 0u, st.st_uid);
    EXPECT_EQ(c.other_owner ? nobody->pw_gid : getegid(), st.st_gid);
    EXPECT_EQ(f.streams.at(c.path), ReadFile(tree + c.path));
  }
}

// An ordinary user keeps a replaced file's group only when they belong to
// it; otherwise the new file has the user's own group, and the old group's
// bits are dropped so that the user's group gains no access to the bytes.
TEST(StgunpackBadInput, AGroupTheUserIsNotInLosesItsBits) {
  const testing_support::OrdinaryUser user(STGUNPACK_PATH);
  ASSERT_EQ(0u, geteuid()) << "a file of a group that the user is not in can only be made as root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  ASSERT_NE(0u, nobody->pw_gid);

  Fixture f;
  TempDir dir;
  user.Own(dir.path());
  WriteFile(dir.Join("f.doc"), f.writer.Build().bytes);
  user.Own(dir.Join("f.doc"));
  ASSERT_EQ(0, user.Run({"f.doc"}, dir.path()).exit_code);
  const std::string tree = dir.Join("f.doc.Contents/");
  // Big: the user's, in root's group, which the user is not in. Small: the
  // user's, in the user's own group.
  ASSERT_EQ(0, chown((tree + "Big").c_str(), nobody->pw_uid, 0));
  ASSERT_EQ(0, chmod((tree + "Big").c_str(), 0674));
  ASSERT_EQ(0, chmod((tree + "Small").c_str(), 0674));

  ASSERT_EQ(0, user.Run({"f.doc"}, dir.path()).exit_code);
  struct stat st;
  ASSERT_EQ(0, lstat((tree + "Big").c_str(), &st));
  EXPECT_EQ(0604u, st.st_mode & 07777);
  EXPECT_EQ(nobody->pw_gid, st.st_gid);
  EXPECT_EQ(f.streams.at("Big"), ReadFile(tree + "Big"));
  ASSERT_EQ(0, lstat((tree + "Small").c_str(), &st));
  EXPECT_EQ(0674u, st.st_mode & 07777);
  EXPECT_EQ(nobody->pw_gid, st.st_gid);
}

// A disk that fills in the middle of a stream leaves the part written where
// the old file stood: the file is replaced when it is created, before the
// copy, as writing into it did. A limit on the size of files stands in for
// the full disk, in the child alone (its signal ignored there, so that the
// write comes back short).
TEST(StgunpackBadInput, ADiskThatFillsLeavesThePartWrittenInTheOldFilesPlace) {
  Fixture f;
  TempDir dir;
  WriteFile(dir.Join("f.doc"), f.writer.Build().bytes);
  ASSERT_EQ(0, Unpack(dir).exit_code);
  const std::string tree = dir.Join("f.doc.Contents/");
  const RunResult r = testing_support::Run({STGUNPACK_PATH, "f.doc"}, dir.path(), [] {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
    const rlimit small = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &small);
  });
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.err);
  const std::string overwriting = ": " + kZero + "Already exists (file) - overwriting\n";
  const std::string cut = overwriting + "Write error (file) - terminating this file\n";
  EXPECT_NE(std::string::npos, r.out.find("\tBig" + cut)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\tLast" + cut)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\tSmall" + overwriting)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("\tSmall" + cut)) << r.out;
  EXPECT_EQ(f.streams.at("Big").substr(0, 4096), ReadFile(tree + "Big"));
  EXPECT_EQ(f.streams.at("Last").substr(0, 4096), ReadFile(tree + "Last"));
  EXPECT_EQ(f.streams.at("Small"), ReadFile(tree + "Small"));
}

}  // namespace
