// stgunpack as a whole: the built program run on files in a scratch
// directory (its standard output, exit status and the tree it leaves, byte
// for byte), and the driver run in-process where the platform has to be
// changed: an empty class registry, allocations that fail, a storage whose
// Stat fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32_stand_in/class_registry.h"
#include "platform/win32_stand_in/ref_counted.h"
#include "platform/win32_stand_in/storage.h"
#include "stgunpack/listing.h"
#include "stgunpack/seams.h"
#include "stgunpack/stgunpack.h"
#include "stgunpack/walk_storage.h"
#include "tests/cfb_writer.h"
#include "tests/fake_storage_tree.h"
#include "tests/sparse_cfb_writer.h"
#include "tests/stgunpack_test_util.h"
#include "tests/temp_dir.h"

namespace {

// The built program, run with `args` in `cwd`.
testing_support::RunResult RunStgunpack(const std::vector<std::string>& args, const std::string& cwd) {
  // Every case runs the binary that the build names in STGUNPACK_PATH, in `cwd`, and compares its
  // whole standard output, standard error, exit status and signal.
  return testing_support::RunStgunpack(STGUNPACK_PATH, args, cwd);
}

using testing_support::kZero;
using testing_support::Snapshot;
using testing_support::CfbWriter;
using testing_support::TempDir;
using testing_support::WriteFile;

// Printed after "name: " when the ordinary open refuses the argument and the compiled-help class
// is tried. It has no line end, so whatever the fallback reports continues on the same line.
const std::string kFallback = "StgOpenStorage failed, trying chm version...";
// The line that ends an argument that neither open accepted; the run then goes on with the next
// argument.
const std::string kCannotOpen = "Could not open the specified file - Ignoring & continuing\n";

// A compound file whose root has a class id and state bits, with a storage
// and two streams. Its listing below the argument's line, and its tree.
std::string SampleFile(int version) {
  // Only the version differs between the two sample files.
  CfbWriter writer(CfbWriter::Options{version, 0, false});
  const uint8_t excel[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  // Only the root gets a class id, so only the argument's own line shows a non-zero CLSID. Every
  // child line is kZero.
  std::memcpy(writer.entry(CfbWriter::kRoot).clsid, excel, 16);
  // The two versions carry different state bits, so kRootLineV3 and kRootLineV4 show which file
  // was listed.
  writer.entry(CfbWriter::kRoot).state_bits = version == 3 ? 0x00000003 : 0xFEDC0004;
  // Dir holds Data, and Top sits beside Dir, so the listing runs Dir, Data (one tab deeper), Top.
  uint32_t dir = writer.AddStorage(CfbWriter::kRoot, u"Dir");
  writer.AddStream(dir, u"Data", "payload");
  writer.AddStream(CfbWriter::kRoot, u"Top", "t");
  return writer.Build().bytes;
}
// The root's class line, printed right after "f.doc: " for SampleFile(3); kRootLineV4 is the same
// for SampleFile(4).
const std::string kRootLineV3 = "CLSID={00020820-0000-0000-C000-000000000046} State=0x00000003 reserved=0x00000000\n";
const std::string kRootLineV4 = "CLSID={00020820-0000-0000-C000-000000000046} State=0xFEDC0004 reserved=0x00000000\n";
// One tab per level, each child's class line is kZero, then the outcome. A storage's contents are
// listed before its next sibling.
const std::string kSampleListing = "\tDir: " + kZero + "Created (directory)\n" + "\t\tData: " + kZero +
                                   "Created (file)\n" + "\tTop: " + kZero + "Created (file)\n";
// The same walk over an output tree that is already there: directories are reused and files
// overwritten, with the same order and indents.
const std::string kSampleAgain = "\tDir: " + kZero + "Already exists (directory) - using anyway\n" + "\t\tData: " +
                                 kZero + "Already exists (file) - overwriting\n" + "\tTop: " + kZero +
                                 "Already exists (file) - overwriting\n";
// The Snapshot lines for an unpacked sample at `at`. For example, SampleTree("f.doc.Contents")
// gives "f.doc.Contents/", "f.doc.Contents/Dir/", ".../Dir/Data=payload" and ".../Top=t", already
// in sorted order.
std::string SampleTree(const std::string& at) {
  return at + "/\n" + at + "/Dir/\n" + at + "/Dir/Data=payload\n" + at + "/Top=t\n";
}

// One run of the program: how the scratch directory is filled, the arguments, the whole expected
// standard output, and Snapshot of the scratch directory afterwards.
struct ProgramCase {
  const char* label;
  std::function<void(TempDir&)> setup;
  std::vector<std::string> args;
  std::string out;
  std::string files;  // the whole scratch directory afterwards
};

TEST(StgUnpackProgramTest, Arguments) {
  // "n"×250 plus ".doc" (254 bytes) can be created as the input, but adding ".Contents" gives 263
  // bytes, above the 255-byte name limit of common file systems. Only the output directory fails.
  const std::string long_name(250, 'n');
  const ProgramCase kCases[] = {
      {"no arguments", [](TempDir&) {}, {}, "", ""},
      {"a plain file", [](TempDir& d) { WriteFile(d.Join("plain.txt"), "text"); }, {"plain.txt"},
       "plain.txt: " + kFallback + kCannotOpen, "plain.txt=text\n"},
      {"a missing file and a directory", [](TempDir& d) { mkdir(d.Join("folder").c_str(), 0777); },
       {"missing.doc", "folder"}, "missing.doc: " + kFallback + kCannotOpen + "folder: " + kFallback + kCannotOpen,
       "folder/\n"},
      {"a version 3 compound file", [](TempDir& d) { WriteFile(d.Join("f.doc"), SampleFile(3)); }, {"f.doc"},
       "f.doc: " + kRootLineV3 + kSampleListing, "f.doc\n" + SampleTree("f.doc.Contents")},
      {"a version 4 compound file", [](TempDir& d) { WriteFile(d.Join("f.doc"), SampleFile(4)); }, {"f.doc"},
       "f.doc: " + kRootLineV4 + kSampleListing, "f.doc\n" + SampleTree("f.doc.Contents")},
      {"the same file twice", [](TempDir& d) { WriteFile(d.Join("f.doc"), SampleFile(3)); }, {"f.doc", "f.doc"},
       "f.doc: " + kRootLineV3 + kSampleListing + "f.doc: " + kRootLineV3 + kSampleAgain,
       "f.doc\n" + SampleTree("f.doc.Contents")},
      {"a non-empty output directory is used silently",
       [](TempDir& d) {
         // The output directory already holds a stray file and an old, longer Top.
         WriteFile(d.Join("f.doc"), SampleFile(3));
         mkdir(d.Join("f.doc.Contents").c_str(), 0777);
         // "stale" survives because nothing in the storage names it.
         WriteFile(d.Join("f.doc.Contents/stale"), "kept");
         // Snapshot expects Top=t, so the overwrite also drops the old file's longer tail.
         WriteFile(d.Join("f.doc.Contents/Top"), "old and longer");
       },
       {"f.doc"},
       "f.doc: " + kRootLineV3 + "\tDir: " + kZero + "Created (directory)\n" + "\t\tData: " + kZero +
           "Created (file)\n" + "\tTop: " + kZero + "Already exists (file) - overwriting\n",
       "f.doc\n" + SampleTree("f.doc.Contents") + "f.doc.Contents/stale=kept\n"},
      {"a plain file in the output directory's way",
       [](TempDir& d) {
         WriteFile(d.Join("f.doc"), SampleFile(3));
         // A plain file takes the output directory's name. The driver reports that it cannot
         // enter, lists no children, and leaves the file unchanged.
         WriteFile(d.Join("f.doc.Contents"), "in the way");
       },
       {"f.doc"}, "f.doc: " + kRootLineV3 + "Could not enter - Ignoring & continuing\n",
       "f.doc\nf.doc.Contents=in the way\n"},
      {"an output directory that cannot be created",
       [long_name](TempDir& d) { WriteFile(d.Join(long_name + ".doc"), SampleFile(3)); }, {long_name + ".doc"},
       long_name + ".doc: " + kRootLineV3 + "Could not create (directory) - Ignoring & continuing\n",
       long_name + ".doc\n"},
      {"relative arguments with directory parts",
       [](TempDir& d) {
         // The third argument resolves to b.doc, so its run finds b.doc.Contents already made and
         // prints kSampleAgain. Each argument is therefore resolved from the starting directory,
         // not from where the previous one left off.
         mkdir(d.Join("sub").c_str(), 0777);
         WriteFile(d.Join("sub/a.doc"), SampleFile(3));
         WriteFile(d.Join("b.doc"), SampleFile(4));
       },
       {"sub/a.doc", "b.doc", "./sub/../b.doc"},
       "sub/a.doc: " + kRootLineV3 + kSampleListing + "b.doc: " + kRootLineV4 + kSampleListing +
           "./sub/../b.doc: " + kRootLineV4 + kSampleAgain,
       "b.doc\n" + SampleTree("b.doc.Contents") + "sub/\nsub/a.doc\n" + SampleTree("sub/a.doc.Contents")},
      {"the user's links are followed",
       [](TempDir& d) {
         WriteFile(d.Join("f.doc"), SampleFile(3));
         // A link given as the argument is followed to f.doc.
         symlink("f.doc", d.Join("link.doc").c_str());
         mkdir(d.Join("elsewhere").c_str(), 0777);
         // A link already standing at the output directory's name is followed too, so the contents
         // land in "elsewhere" and both links remain links.
         symlink("elsewhere", d.Join("link.doc.Contents").c_str());
       },
       {"link.doc"}, "link.doc: " + kRootLineV3 + kSampleListing,
       "elsewhere/\nelsewhere/Dir/\nelsewhere/Dir/Data=payload\nelsewhere/Top=t\nf.doc\nlink.doc.Contents@\nlink.doc@\n"},
      {"links inside the output tree are not",
       [](TempDir& d) {
         WriteFile(d.Join("f.doc"), SampleFile(3));
         mkdir(d.Join("outside").c_str(), 0777);
         WriteFile(d.Join("outside/Top"), "outside");
         mkdir(d.Join("f.doc.Contents").c_str(), 0777);
         // Links inside the output directory are refused, with "Could not create", rather than
         // followed. "outside" keeps its single file with its old bytes.
         symlink("../outside", d.Join("f.doc.Contents/Dir").c_str());
         symlink("../outside/Top", d.Join("f.doc.Contents/Top").c_str());
       },
       {"f.doc"},
       "f.doc: " + kRootLineV3 + "\tDir: " + kZero + "Could not create (directory) - Ignoring & continuing\n" +
           "\tTop: " + kZero + "Could not create (file) - Ignoring & continuing\n",
       "f.doc\nf.doc.Contents/\nf.doc.Contents/Dir@\nf.doc.Contents/Top@\noutside/\noutside/Top=outside\n"},
  };
  // Each case gets a fresh scratch directory. Every case, including the failing ones, must leave
  // standard error empty and exit 0 without a signal.
  for (const ProgramCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.setup(dir);
    testing_support::RunResult result = RunStgunpack(c.args, dir.path());
    EXPECT_EQ(c.out, result.out);
    EXPECT_EQ("", result.err);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(0, result.signal);
    EXPECT_EQ(c.files, Snapshot(dir.path()));
  }
}

TEST(StgUnpackProgramTest, EmptyOutputDirectoryIsMadeAfresh) {
  TempDir dir;
  WriteFile(dir.Join("f.doc"), SampleFile(3));
  // The existing output directory is empty and has mode 0700.
  ASSERT_EQ(0, mkdir(dir.Join("f.doc.Contents").c_str(), 0700));
  // Under umask 022, a directory the program makes afresh ends up 0755, which tells it apart from
  // the 0700 one made here. The old mask is restored straight after the run.
  const mode_t old_mask = umask(022);
  testing_support::RunResult result = RunStgunpack({"f.doc"}, dir.path());
  umask(old_mask);
  EXPECT_EQ("f.doc: " + kRootLineV3 + kSampleListing, result.out);
  struct stat st;
  ASSERT_EQ(0, stat(dir.Join("f.doc.Contents").c_str(), &st));
  // 0755 together with "Created (directory)" shows that the empty directory was replaced, not
  // reused.
  EXPECT_EQ(0755u, st.st_mode & 0777);
}

TEST(StgUnpackProgramTest, CompiledHelpFileThroughTheFallback) {
  const std::string corpus = testing_support::CorpusDir();
  // The example file comes from a corpus outside this tree, so without it the case is skipped
  // rather than failed.
  if (corpus.empty()) GTEST_SKIP() << "../shared/corpus is absent";
  TempDir dir;
  WriteFile(dir.Join("help.chm"), testing_support::ReadFile(corpus + "/chm/pychm_example.chm"));
  testing_support::RunResult result = RunStgunpack({"help.chm"}, dir.path());
  EXPECT_EQ(0, result.exit_code);
  // The ordinary open refuses the file, so the fallback message comes first. The compiled-help
  // root's class line follows on the same line and is all zeros.
  const std::string first_line = "help.chm: " + kFallback + kZero;
  ASSERT_GE(result.out.size(), first_line.size());
  EXPECT_EQ(first_line, result.out.substr(0, first_line.size()));
  // Entries at the top level are files, and a storage holds its own entries one tab deeper.
  EXPECT_NE(std::string::npos, result.out.find("\t#SYSTEM: " + kZero + "Created (file)\n"));
  EXPECT_NE(std::string::npos, result.out.find("\t$WWKeywordLinks: " + kZero + "Created (directory)\n\t\tProperty: "));
  EXPECT_TRUE(testing_support::FileExists(dir.Join("help.chm.Contents/#SYSTEM")));
  EXPECT_TRUE(testing_support::FileExists(dir.Join("help.chm.Contents/$WWKeywordLinks/Property")));
}

// A version-4 file of about 5 GB, sparse, whose two small streams lie past
// 4 GiB and beyond sector 2^20, with a FAT of more than 1,132 sectors, so
// that the DIFAT is a chain of two sectors: every sector number, file offset
// and FAT index past 32 bits (and past 20 bits of sectors) is read whole.
TEST(StgUnpackProgramTest, StreamsPastFourGiBInASparseVersion4File) {
  TempDir dir;
  // With version 4's 4096-byte sectors, 1,200,000 sectors come to 4,915,200,000 bytes, past 2^32 =
  // 4,294,967,296.
  const uint64_t gap = 1200000;  // sectors: the streams start near 4.9 GB
  const std::string first = testing_support::PatternBytes(10000, 7);
  const std::string second = testing_support::PatternBytes(4096, 8);
  std::string error;
  ASSERT_TRUE(testing_support::WriteSparseCfb(dir.Join("big.doc"),
                                              {{u"First", first.size(), first, 0}, {u"Second", second.size(), second, 0}},
                                              gap, &error))
      << error;
  struct stat st;
  ASSERT_EQ(0, stat(dir.Join("big.doc").c_str(), &st));
  // Without this check, a writer that produced a smaller file would let the case pass without any
  // offset above 32 bits.
  ASSERT_GT(static_cast<uint64_t>(st.st_size), uint64_t{1} << 32);
  const testing_support::RunResult r = RunStgunpack({"big.doc"}, dir.path());
  EXPECT_EQ(0, r.exit_code);
  // The sparse file's root has no class id, so its own line is kZero as well.
  EXPECT_EQ("big.doc: " + kZero + "\tFirst: " + kZero + "Created (file)\n" + "\tSecond: " + kZero + "Created (file)\n",
            r.out);
  // Both streams must come back byte for byte, which holds only if every large sector number and
  // offset was read whole.
  EXPECT_EQ("First=" + first + "\nSecond=" + second + "\n", Snapshot(dir.Join("big.doc.Contents")));
}

TEST(StgUnpackProgramTest, EveryTruncationOfACompoundFile) {
  // Cut anywhere, a file either does not open or unpacks what is left,
  // reporting the rest; the run always ends normally.
  CfbWriter writer;
  // Small lies in a storage and Large at the top level, so cuts fall inside the directory, the FAT
  // and stream data.
  uint32_t dir = writer.AddStorage(CfbWriter::kRoot, u"Dir");
  writer.AddStream(dir, u"Small", testing_support::PatternBytes(300, 1));
  writer.AddStream(CfbWriter::kRoot, u"Large", testing_support::PatternBytes(5000, 2));
  const std::string whole = writer.Build().bytes;
  TempDir scratch;
  std::vector<std::string> names;
  // Cuts at 0, 61, 122 and so on, always below the whole size, so the complete file is never among
  // them.
  for (size_t size = 0; size < whole.size(); size += 61) {
    names.push_back("cut" + std::to_string(size) + ".doc");
    WriteFile(scratch.Join(names.back()), whole.substr(0, size));
  }
  // All the pieces go in one run, so a piece that stopped the program early would cost every later
  // piece its line.
  testing_support::RunResult result = RunStgunpack(names, scratch.path());
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ(0, result.signal);
  EXPECT_EQ("", result.err);
  size_t opened = 0, refused = 0, read_errors = 0;
  for (const std::string& name : names) {
    // The "cut" prefix and ".doc" suffix keep a name such as cut61.doc from matching inside
    // cut610.doc.
    const size_t at = result.out.find(name + ": ");
    ASSERT_NE(std::string::npos, at) << name;
    const std::string rest = result.out.substr(at + name.size() + 2, 200);
    // A piece counts as opened when its root class line follows the name, and as refused when both
    // open attempts failed.
    if (rest.rfind("CLSID=", 0) == 0) ++opened;
    if (rest.rfind(kFallback + kCannotOpen, 0) == 0) ++refused;
  }
  // Read errors are counted over the whole output: some cut must fall inside stream data.
  for (size_t at = result.out.find("Read error"); at != std::string::npos; at = result.out.find("Read error", at + 1))
    ++read_errors;
  // No piece may be both or neither, for example one the fallback opened.
  EXPECT_EQ(names.size(), opened + refused);
  EXPECT_GT(opened, 0u);
  EXPECT_GT(refused, 0u);
  EXPECT_GT(read_errors, 0u);
}

// The driver in-process, in `cwd`; returns its standard output.
std::string RunDriver(const std::vector<std::string>& args, const std::string& cwd) {
  // getcwd with a null buffer allocates the path, so it is copied and then freed.
  char* saved = getcwd(nullptr, 0);
  const std::string before = saved;
  free(saved);
  EXPECT_EQ(0, chdir(cwd.c_str()));
  // argv[0] comes first, as main receives it, and the array ends with a null pointer.
  std::vector<std::string> storage = {"stgunpack"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  // Captured so that the listing can be compared; the driver must return 0 even when every
  // argument fails.
  EXPECT_EQ(0, RunStgUnpack(static_cast<int>(storage.size()), argv.data()));
  std::string out = testing::internal::GetCapturedStdout();
  // The depth counter must be back at zero so that a later walk starts from the top.
  EXPECT_EQ(0u, nestingDepth);
  char* after = getcwd(nullptr, 0);
  // getcwd gives the resolved path, hence the canonical form of `cwd`. The driver must end where
  // it started.
  EXPECT_EQ(std::filesystem::canonical(cwd).string(), after);
  free(after);
  EXPECT_EQ(0, chdir(before.c_str()));
  return out;
}

// The one request size that RefuseOneSize turns down; every other size is served.
size_t refusedSize = 0;
// A zero-size request is given one byte, so it never comes back null and is never mistaken for a
// refusal.
void* RefuseOneSize(size_t size) { return size == refusedSize ? nullptr : malloc(size == 0 ? 1 : size); }

class StgUnpackDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ab.doc is there for its name's length. Its 14- and 16-byte buffers are the sizes refused
    // below.
    WriteFile(dir_.Join("plain.txt"), "text");
    WriteFile(dir_.Join("ab.doc"), SampleFile(3));
    WriteFile(dir_.Join("f.doc"), SampleFile(3));
  }
  void TearDown() override {
    // Restored even when a case fails halfway, so later tests get plain malloc and the usual class
    // registry.
    allocateMemory = malloc;
    win32_stand_in::RestoreDefaultClasses();
  }
  TempDir dir_;
};

TEST_F(StgUnpackDriverTest, WithoutTheCompiledHelpClassThereIsNoFallback) {
  // With no class registered there is no fallback: plain.txt gets kCannotOpen directly after its
  // name, while f.doc still opens normally.
  win32_stand_in::RemoveAllClasses();
  EXPECT_EQ("plain.txt: " + kCannotOpen + "f.doc: " + kRootLineV3 + kSampleListing,
            RunDriver({"plain.txt", "f.doc"}, dir_.path()));
}

TEST_F(StgUnpackDriverTest, AllocationFailures) {
  struct Case {
    const char* label;
    size_t refused;
    std::string out;
    std::string files;
  };
  const Case kCases[] = {
      // "ab.doc" and its terminator as wide characters: 14 bytes. The
      // message has no line end, so the next argument's line follows on.
      {"wide path", 14,
       "ab.doc: Could not alloc memory for the Unicode filename for the Unicode only StgOpenStorage - Ignoring & "
       "continuingf.doc: " + kRootLineV3 + kSampleListing,
       "ab.doc\nf.doc\n" + SampleTree("f.doc.Contents") + "plain.txt=text\n"},
      // "ab.doc.Contents" and its terminator: 16 bytes.
      {"output path", 16,
       "ab.doc: " + kRootLineV3 + "Could not alloc memory for the ANSI pathname for the wimpy Win9$ - Ignoring & continuing\n" +
           "f.doc: " + kRootLineV3 + kSampleListing,
       "ab.doc\nf.doc\n" + SampleTree("f.doc.Contents") + "plain.txt=text\n"},
  };
  // The driver also asks for the starting directory's path; its size must
  // not be one of those refused here.
  const size_t start_size = std::filesystem::canonical(dir_.path()).string().size() + 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    if (start_size == c.refused) GTEST_SKIP() << "the scratch directory's path has a clashing length";
    // Each case starts without f.doc.Contents, so f.doc again prints "Created".
    std::filesystem::remove_all(dir_.Join("f.doc.Contents"));
    refusedSize = c.refused;
    allocateMemory = RefuseOneSize;
    EXPECT_EQ(c.out, RunDriver({"ab.doc", "f.doc"}, dir_.path()));
    allocateMemory = malloc;
    // ab.doc.Contents is absent in both cases, so the refusal came before the output directory was
    // made.
    EXPECT_EQ(c.files, Snapshot(dir_.path()));
  }
}

// A compiled-help class whose storages cannot report their own record.
class NoStat : public win32_stand_in::RefCounted<IStorage> {
 public:
  explicit NoStat(IStorage* inner) : inner_(inner) {}
  // Holds the one reference it was given to `inner_` and gives it back when it is destroyed.
  ~NoStat() override { inner_->Release(); }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT OpenStream(const OLECHAR* n, void* r1, DWORD m, DWORD r2, IStream** s) override {
    return inner_->OpenStream(n, r1, m, r2, s);
  }
  HRESULT OpenStorage(const OLECHAR* n, IStorage* p, DWORD m, SNB x, DWORD r, IStorage** s) override {
    return inner_->OpenStorage(n, p, m, x, r, s);
  }
  HRESULT EnumElements(DWORD a, void* b, DWORD c, IEnumSTATSTG** e) override { return inner_->EnumElements(a, b, c, e); }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }

 private:
  IStorage* inner_;
};

// Only StgOpenStorage succeeds. Whatever the path, it hands out a one-stream tree ("only" holding
// "x") behind NoStat.
class NoStatClass : public win32_stand_in::RefCounted<ITStorage> {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT StgCreateDocfile(const WCHAR*, DWORD, DWORD, IStorage**) override { return E_NOTIMPL; }
  HRESULT StgCreateDocfileOnILockBytes(ILockBytes*, DWORD, DWORD, IStorage**) override { return E_NOTIMPL; }
  HRESULT StgIsStorageFile(const WCHAR*) override { return E_NOTIMPL; }
  HRESULT StgIsStorageILockBytes(ILockBytes*) override { return E_NOTIMPL; }
  HRESULT StgOpenStorage(const WCHAR*, IStorage*, DWORD, SNB, DWORD, IStorage** out) override {
    auto tree = std::make_shared<testing_support::FakeStorageTree>();
    tree->AddStream(container::StorageTree::kRoot, u"only", "x");
    IStorage* inner = nullptr;
    win32_stand_in::NewTreeStorage(tree, container::StorageTree::kRoot, &testing_support::ExactNamesEqual, &inner);
    *out = new NoStat(inner);
    return S_OK;
  }
};

// The factory ignores the interface id asked for and returns a fresh NoStatClass.
HRESULT CreateNoStatClass(REFIID, void** ppv) {
  *ppv = static_cast<ITStorage*>(new NoStatClass);
  return S_OK;
}

TEST_F(StgUnpackDriverTest, StatFailureStillUnpacks) {
  // Registered under the compiled-help class, so it is what the fallback gets; TearDown puts the
  // usual classes back.
  win32_stand_in::RegisterClassFactory(kChmStorageClass, &CreateNoStatClass);
  // "Stat failed" stands where the root's class line would be, and the walk still goes on to
  // unpack "only" into plain.txt.Contents.
  EXPECT_EQ("plain.txt: " + kFallback + "Stat failed\n" + "\tonly: " + kZero + "Created (file)\n",
            RunDriver({"plain.txt"}, dir_.path()));
  EXPECT_EQ("x", testing_support::ReadFile(dir_.Join("plain.txt.Contents/only")));
}

}  // namespace
