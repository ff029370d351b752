// The storage tree walker over in-memory trees: the listing and messages on
// standard output, and the directories and files it leaves, byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32_stand_in/storage.h"
#include "stgunpack/listing.h"
#include "stgunpack/seams.h"
#include "stgunpack/stgunpack.h"
#include "stgunpack/walk_storage.h"
#include "tests/fake_storage_tree.h"
#include "tests/stgunpack_test_util.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::FakeStorageTree;
using testing_support::kZero;
using testing_support::Snapshot;
using testing_support::ReadFile;
using testing_support::TempDir;
using Id = container::StorageTree::Id;
// The id of the tree's root storage, under which each case adds its elements.
constexpr Id kRoot = container::StorageTree::kRoot;

// getcwd with a null buffer allocates the result, which is copied and then freed.
std::string CurrentDirectory() {
  char* path = getcwd(nullptr, 0);
  std::string result = path;
  free(path);
  return result;
}

// Allocation requests as the walker makes them, recorded, with a rule that
// decides which fail.
std::vector<size_t> requests;
// When empty, no request is refused.
std::function<bool(size_t)> refuse;
// Logs every request in order, refused ones included, so a case can check the exact sizes asked
// for.
void* TestAllocate(size_t size) {
  requests.push_back(size);
  if (refuse && refuse(size)) return nullptr;
  return malloc(size == 0 ? 1 : size);
}

class WalkStorageTest : public ::testing::Test {
 protected:
  // Each test starts with an empty "out", an empty log and TestAllocate installed, so every
  // allocation the walker makes goes through the log.
  void SetUp() override {
    out_ = dir_.Join("out");
    ASSERT_EQ(0, mkdir(out_.c_str(), 0777));
    requests.clear();
    refuse = nullptr;
    allocateMemory = TestAllocate;
  }
  // convertToAnsi is put back as well, because NamesThatDoNotFitTheirBufferAreSkipped replaces it.
  void TearDown() override {
    allocateMemory = malloc;
    convertToAnsi = WideCharToMultiByte;
    refuse = nullptr;
  }

  // Walks the tree's root into out_ as the driver would (depth 1, out_
  // current) and returns the listing. The current directory and the depth
  // must be as they were.
  std::string Walk(std::shared_ptr<FakeStorageTree> tree) {
    IStorage* root = nullptr;
    // ExactNamesEqual is passed as the name comparison for opening elements by name.
    EXPECT_EQ(S_OK, win32_stand_in::NewTreeStorage(tree, kRoot, &testing_support::ExactNamesEqual, &root));
    return WalkRoot(root);
  }

  // Cases share out_, so each one starts from an empty directory.
  void ResetOutput() {
    std::filesystem::remove_all(out_);
    ASSERT_EQ(0, mkdir(out_.c_str(), 0777));
  }

  std::string WalkRoot(IStorage* root) {
    const std::string before = CurrentDirectory();
    EXPECT_EQ(0, chdir(out_.c_str()));
    // Depth 1, as the driver holds it while inside the output directory; this is what makes the
    // depth limit land at 1024 created levels.
    nestingDepth = 1;
    testing::internal::CaptureStdout();
    WalkStorage(root);
    std::string listing = testing::internal::GetCapturedStdout();
    // After the walk the depth and the current directory must both be as they were, however the
    // elements fared.
    EXPECT_EQ(1u, nestingDepth);
    EXPECT_EQ(std::filesystem::canonical(out_).string(), CurrentDirectory());
    // Reset to zero so that later tests start from the top.
    nestingDepth = 0;
    EXPECT_EQ(0, chdir(before.c_str()));
    // WalkStorage does not release the storage it is given, so WalkRoot releases the root here.
    root->Release();
    return listing;
  }

  TempDir dir_;
  std::string out_;
};

// One tree: how it is built, the expected listing, and Snapshot of out_ afterwards.
struct TreeCase {
  const char* label;
  std::function<void(FakeStorageTree&)> build;
  std::string listing;
  std::string files;
};

TEST_F(WalkStorageTest, ElementsOfEveryShape) {
  const std::string created_dir = "Created (directory)\n";
  const std::string created_file = "Created (file)\n";
  const std::string no_dir = "Could not create (directory) - Ignoring & continuing\n";
  const std::string no_file = "Could not create (file) - Ignoring & continuing\n";
  const TreeCase kCases[] = {
      {"empty storage", [](FakeStorageTree& t) { t.AddStorage(kRoot, u"Empty"); },
       "\tEmpty: " + kZero + created_dir, "Empty/\n"},
      {"empty stream", [](FakeStorageTree& t) { t.AddStream(kRoot, u"E", ""); },
       "\tE: " + kZero + created_file, "E=\n"},
      {"nested", [](FakeStorageTree& t) {
         // The listing indents one more tab per level: A at one tab, B at two, s at three, and t
         // back at two.
         Id a = t.AddStorage(kRoot, u"A");
         Id b = t.AddStorage(a, u"B");
         t.AddStream(b, u"s", "deep");
         t.AddStream(a, u"t", "shallow");
       },
       "\tA: " + kZero + created_dir + "\t\tB: " + kZero + created_dir + "\t\t\ts: " + kZero + created_file +
           "\t\tt: " + kZero + created_file,
       "A/\nA/B/\nA/B/s=deep\nA/t=shallow\n"},
      {"control character", [](FakeStorageTree& t) { t.AddStream(kRoot, u"\x05SummaryInformation", "x"); },
       "\t\x05SummaryInformation: " + kZero + created_file, ".SummaryInformation=x\n"},
      {"character above U+00FF", [](FakeStorageTree& t) { t.AddStream(kRoot, u"ab\u20ACcd", "x"); },
       "\tab: " + kZero + created_file, "ab.cd=x\n"},
      // Outside the code page it becomes '?', an ordinary character of POSIX
      // file names.
      {"character outside the code page", [](FakeStorageTree& t) { t.AddStream(kRoot, u"ab\u4E2Dcd", "x"); },
       "\tab: " + kZero + created_file, "ab?cd=x\n"},
      {"accented letters", [](FakeStorageTree& t) { t.AddStorage(kRoot, u"Caf\u00E9 \u20ACx"); },
       "\tCaf\xE9 : " + kZero + created_dir, "Caf. .x/\n"},
      {"slashes and the other replaced characters", [](FakeStorageTree& t) {
         t.AddStorage(kRoot, u"a/b\\c");
         t.AddStream(kRoot, u"<>|\"x:", "y");
       },
       "\ta/b\\c: " + kZero + created_dir + "\t<>|\"x:: " + kZero + created_file, "....x:=y\na.b.c/\n"},
      {"names that leave the directory", [](FakeStorageTree& t) {
         // ".", "\x01\x02" (".." once cleaned), ".." and "" would all name the directory itself or
         // its parent. None is made, so nothing called "escaped" appears anywhere in the scratch
         // directory, and the walk still reaches "after".
         Id dot = t.AddStorage(kRoot, u".");
         t.AddStream(dot, u"escaped", "bad");
         Id dots = t.AddStorage(kRoot, u"\x01\x02");
         t.AddStream(dots, u"escaped", "bad");
         t.AddStream(kRoot, u"..", "bad");
         t.AddStream(kRoot, u"", "bad");
         t.AddStream(kRoot, u"after", "ok");
       },
       "\t.: " + kZero + no_dir + "\t\x01\x02: " + kZero + no_dir + "\t..: " + kZero + no_file + "\t: " + kZero +
           no_file + "\tafter: " + kZero + created_file,
       "after=ok\n"},
      // Names that only Windows resolves elsewhere (devices, drive
      // designators, alternate data streams, trailing dots and spaces) and
      // characters that only Windows refuses are ordinary names here.
      {"names that only Windows treats specially", [](FakeStorageTree& t) {
         // None of these is refused or renamed: each becomes a file or directory with exactly its
         // own name.
         t.AddStream(kRoot, u"CON", "device");
         t.AddStream(kRoot, u"C:evil", "drive");
         Id spaced = t.AddStorage(kRoot, u". .. ");
         t.AddStream(spaced, u"inside", "kept");
         t.AddStream(kRoot, u"what?", "q");
         t.AddStream(kRoot, u"x", "first");
         t.AddStream(kRoot, u"x. .", "second");
       },
       "\tCON: " + kZero + created_file + "\tC:evil: " + kZero + created_file + "\t. .. : " + kZero + created_dir +
           "\t\tinside: " + kZero + created_file + "\twhat?: " + kZero + created_file + "\tx: " + kZero +
           created_file + "\tx. .: " + kZero + created_file,
       ". .. /\n. .. /inside=kept\nC:evil=drive\nCON=device\nwhat?=q\nx. .=second\nx=first\n"},
      {"unsupported kinds", [](FakeStorageTree& t) {
         // Types 9 and 0 fall to the default branch. No kind here makes a file.
         t.Add(kRoot, u"lock", STGTY_LOCKBYTES, "");
         t.Add(kRoot, u"prop", STGTY_PROPERTY, "");
         t.Add(kRoot, u"odd", 9, "");
         t.Add(kRoot, u"none", 0, "");
       },
       "\tlock: " + kZero + "unsupported ILockBytes object - Ignoring & continuing\n" + "\tprop: " + kZero +
           "unsupported property storage object - Ignoring & continuing\n" + "\todd: " + kZero +
           "unknown object - Ignoring & continuing\n" + "\tnone: " + kZero + "unknown object - Ignoring & continuing\n",
       ""},
      {"stream that cannot be opened", [](FakeStorageTree& t) {
         // The open failure is reported, and the next element is still unpacked.
         t.FailOpen(t.AddStream(kRoot, u"bad", "x"));
         t.AddStream(kRoot, u"good", "y");
       },
       "\tbad: " + kZero + "Could not open (file) - Ignoring & continuing\n" + "\tgood: " + kZero + created_file,
       "good=y\n"},
      {"storage that cannot be opened (name cut by a NUL)", [](FakeStorageTree& t) {
         // The listing and the open both see the name only up to the NUL, "ab". The open finds
         // nothing, so no directory is made.
         t.AddStorage(kRoot, std::u16string(u"ab\0cd", 5));
       },
       "\tab: " + kZero + "Could not open (directory) - Ignoring & continuing\n", ""},
      {"read error in the middle, next stream whole", [](FakeStorageTree& t) {
         // The first 4 bytes stay in the file. The next stream is copied whole, so a read error
         // does not spill over.
         t.CutStream(t.AddStream(kRoot, u"cut", "0123456789"), 4);
         t.AddStream(kRoot, u"whole", "abcdefghij");
       },
       "\tcut: " + kZero + created_file + "Read error (file) - terminating this file\n" + "\twhole: " + kZero +
           created_file,
       "cut=0123\nwhole=abcdefghij\n"},
      {"reader that stops early without failing", [](FakeStorageTree& t) {
         Id id = t.AddStream(kRoot, u"short", "0123");
         // The record promises 10 bytes but the reader runs dry after 4. That counts as a read
         // error even though no call failed.
         t.mutable_element(id).size = 10;
       },
       "\tshort: " + kZero + created_file + "Read error (file) - terminating this file\n", "short=0123\n"},
      {"reader that delivers nothing of a stream of 2^32 bytes", [](FakeStorageTree& t) {
         Id id = t.AddStream(kRoot, u"huge", "");
         // 2^32 has all its low 32 bits zero, so the read error shows that the full 64-bit size
         // reached the copy.
         t.mutable_element(id).size = 1ull << 32;
       },
       "\thuge: " + kZero + created_file + "Read error (file) - terminating this file\n", "huge=\n"},
      {"storage that cannot be entered", [](FakeStorageTree& t) {
         // "x<y" and "x>y" both clean to "x.y". The file made first makes the directory's creation
         // report "already exists", and entering a plain file fails, so "hidden" is never written.
         t.AddStream(kRoot, u"x<y", "file");
         Id sub = t.AddStorage(kRoot, u"x>y");
         t.AddStream(sub, u"hidden", "never");
         t.AddStream(kRoot, u"next", "n");
       },
       "\tx<y: " + kZero + created_file + "\tx>y: " + kZero + "Already exists (directory) - using anyway\n" +
           "Could not enter (directory) - Ignoring & continuing\n" + "\tnext: " + kZero + created_file,
       "next=n\nx.y=file\n"},
  };
  for (const TreeCase& c : kCases) {
    SCOPED_TRACE(c.label);
    ResetOutput();
    auto tree = std::make_shared<FakeStorageTree>();
    c.build(*tree);
    EXPECT_EQ(c.listing, Walk(tree));
    EXPECT_EQ(c.files, Snapshot(out_));
    // "out/" must sort first in the scratch directory, so nothing was made beside it under a name
    // that sorts lower.
    EXPECT_EQ("out/\n", Snapshot(dir_.path()).substr(0, 5));
    EXPECT_EQ(std::string::npos, Snapshot(dir_.path()).find("escaped"));
  }
}

TEST_F(WalkStorageTest, ClassLinesCarryTheElementsClassAndStateBits) {
  auto tree = std::make_shared<FakeStorageTree>();
  Id id = tree->AddStorage(kRoot, u"S");
  container::Element& e = tree->mutable_element(id);
  // The first four bytes print reversed, then two pairs each reversed, then the last eight in
  // order; for example 0B 0A 09 08 prints as 08090A0B.
  const uint8_t clsid[16] = {0x0B, 0x0A, 0x09, 0x08, 0x0D, 0x0C, 0x0F, 0x0E,
                             0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
  std::memcpy(e.clsid, clsid, 16);
  // A state with the top bit set still prints as eight hex digits.
  e.state_bits = 0x8000000F;
  EXPECT_EQ("\tS: CLSID={08090A0B-0C0D-0E0F-A1B2-C3D4E5F60718} State=0x8000000F reserved=0x00000000\n"
            "Created (directory)\n",
            Walk(tree));
}

TEST_F(WalkStorageTest, UnpackingTwiceReusesTheTreeAndKeepsStaleFiles) {
  auto tree = std::make_shared<FakeStorageTree>();
  Id d = tree->AddStorage(kRoot, u"D");
  tree->AddStream(d, u"f", "new");
  tree->AddStream(kRoot, u"g", "top");
  Walk(tree);
  // The old f is longer than "new", so the expected D/f=new also shows the overwrite dropped the
  // old tail.
  testing_support::WriteFile(out_ + "/D/f", "old contents, longer");
  testing_support::WriteFile(out_ + "/D/stale", "left alone");
  EXPECT_EQ("\tD: " + kZero + "Already exists (directory) - using anyway\n" + "\t\tf: " + kZero +
                "Already exists (file) - overwriting\n" + "\tg: " + kZero + "Already exists (file) - overwriting\n",
            Walk(tree));
  EXPECT_EQ("D/\nD/f=new\nD/stale=left alone\ng=top\n", Snapshot(out_));
}

TEST_F(WalkStorageTest, NamesThatDoNotFitTheirBufferAreSkipped) {
  // A double-byte code page needs two bytes for each character above 0x7F,
  // more than the buffer of one byte per character holds.
  convertToAnsi = [](UINT, DWORD, LPCWCH wide, int count, LPSTR out, int size, LPCCH, LPBOOL) -> int {
    int needed = 0;
    for (int i = 0; i < count; ++i) needed += wide[i] > 0x7F ? 2 : 1;
    if (needed > size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    for (int i = 0; i < count; ++i) out[i] = static_cast<char>(wide[i]);
    return count;
  };
  auto tree = std::make_shared<FakeStorageTree>();
  tree->AddStream(kRoot, u"\u4E2D\u6587", "x");
  tree->AddStream(kRoot, u"plain", "y");
  // The listing name is empty because both units lie above U+00FF.
  EXPECT_EQ("\t: " + kZero + "Could not convert the path back to ANSI for the wimpy Win9$ - Ignoring & continuing\n" +
                "\tplain: " + kZero + "Created (file)\n",
            Walk(tree));
  EXPECT_EQ("plain=y\n", Snapshot(out_));
}

TEST_F(WalkStorageTest, MemoryShortages) {
  // No memory for the converted name (6 bytes for "named" and its end).
  {
    // "named" and its terminator make 6 bytes. Without that buffer nothing is created.
    refuse = [](size_t size) { return size == 6; };
    auto tree = std::make_shared<FakeStorageTree>();
    tree->AddStream(kRoot, u"named", "x");
    EXPECT_EQ("\tnamed: " + kZero + "Could not alloc memory for the ANSI pathname for the wimpy Win9$ - Ignoring & continuing\n",
              Walk(tree));
    EXPECT_EQ("", Snapshot(out_));
  }
  ResetOutput();
  // Little memory: the buffer is halved until it can be had (10, 5, 2) and
  // the stream is copied in passes of 2 bytes.
  {
    requests.clear();
    // The first request, 2, is the name "s" with its terminator. The copy buffer then asks for the
    // stream size, 10, and halves on refusal: 10, 5, then 2, which is granted.
    refuse = [](size_t size) { return size > 2; };
    auto tree = std::make_shared<FakeStorageTree>();
    tree->AddStream(kRoot, u"s", "0123456789");
    EXPECT_EQ("\ts: " + kZero + "Created (file)\n", Walk(tree));
    EXPECT_EQ("s=0123456789\n", Snapshot(out_));
    EXPECT_EQ((std::vector<size_t>{2, 10, 5, 2}), requests);
  }
  ResetOutput();
  // No memory at all for the buffer: an empty file, with the element's times.
  {
    requests.clear();
    // Only the 3-byte name buffer ("no") is granted. The copy buffer is refused at 10, 5, 2 and 1,
    // so the file stays empty but still gets its times.
    refuse = [](size_t size) { return size != 3; };
    auto tree = std::make_shared<FakeStorageTree>();
    Id id = tree->AddStream(kRoot, u"no", "0123456789");
    // kUnixEpoch ticks plus 1000 seconds of 100-ns ticks, so the file's mtime must read 1000.
    tree->mutable_element(id).modified_time = 116444736000000000ull + 10000000ull * 1000;
    EXPECT_EQ("\tno: " + kZero + "Created (file)\n" +
                  "Could not alloc even 1 byte of mem for a buffer for transferring files - please free some memory & try again - Ignoring & continuing\n",
              Walk(tree));
    EXPECT_EQ("no=\n", Snapshot(out_));
    struct stat st;
    ASSERT_EQ(0, stat((out_ + "/no").c_str(), &st));
    EXPECT_EQ(1000, st.st_mtim.tv_sec);
    EXPECT_EQ((std::vector<size_t>{3, 10, 5, 2, 1}), requests);
  }
}

TEST_F(WalkStorageTest, WriteErrorKeepsWhatWasWritten) {
  // A file size limit makes the write short; the signal it raises is ignored.
  // (The limit leaves room for the captured listing, itself a file.)
  struct sigaction ignore = {}, saved = {};
  // Writing past the limit raises SIGXFSZ, which would end the process; ignored, the write just
  // comes up short.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // 4096 bytes: "big" (10,000 bytes) is cut there, while "fits" and the captured listing stay
  // below the limit.
  small.rlim_cur = 4096;
  const std::string big(10000, 'b');
  auto tree = std::make_shared<FakeStorageTree>();
  tree->AddStream(kRoot, u"big", big);
  tree->AddStream(kRoot, u"fits", "abc");
  // Set only after the tree is built, and lifted right after the walk, before anything is
  // compared.
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  std::string listing = Walk(tree);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_EQ("\tbig: " + kZero + "Created (file)\nWrite error (file) - terminating this file\n" + "\tfits: " + kZero +
                "Created (file)\n",
            listing);
  // The first 4096 bytes written before the error stay in the file.
  EXPECT_EQ("big=" + big.substr(0, 4096) + "\nfits=abc\n", Snapshot(out_));
}

// 100-ns ticks from 1601 to 1970, the start of Unix time in FILETIME units.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;
// For example, FileTimeAt(1000) = kUnixEpoch + 10,000,000,000, which stat reads back as 1000
// seconds.
uint64_t FileTimeAt(int64_t seconds) { return kUnixEpoch + static_cast<uint64_t>(seconds) * 10000000ull; }

TEST_F(WalkStorageTest, ElementTimesOnFilesAndDirectories) {
  auto tree = std::make_shared<FakeStorageTree>();
  Id d = tree->AddStorage(kRoot, u"D");
  tree->mutable_element(d).modified_time = FileTimeAt(1000000000);
  tree->mutable_element(d).creation_time = FileTimeAt(999999999);
  Id inner = tree->AddStorage(d, u"Inner");
  tree->mutable_element(inner).modified_time = FileTimeAt(1100000000);
  Id s = tree->AddStream(inner, u"s", "data");
  tree->mutable_element(s).modified_time = FileTimeAt(1200000000);
  // All of this element's times are left at zero.
  Id untimed = tree->AddStream(kRoot, u"untimed", "x");
  (void)untimed;
  Walk(tree);
  struct Case {
    const char* path;
    time_t mtime;
  };
  // Directories keep the element's time although files were made in them
  // afterwards.
  const Case kCases[] = {{"D", 1000000000}, {"D/Inner", 1100000000}, {"D/Inner/s", 1200000000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    struct stat st;
    ASSERT_EQ(0, stat((out_ + "/" + c.path).c_str(), &st));
    EXPECT_EQ(c.mtime, st.st_mtim.tv_sec);
  }
  // A zero time leaves the file's own.
  struct stat st;
  ASSERT_EQ(0, stat((out_ + "/untimed").c_str(), &st));
  // A recent time rather than 0 shows that the zero times were not applied.
  EXPECT_GT(st.st_mtim.tv_sec, 1600000000);
}

TEST_F(WalkStorageTest, TimesThatCannotBeSet) {
  auto tree = std::make_shared<FakeStorageTree>();
  Id d = tree->AddStorage(kRoot, u"D");
  // 2^63 and all ones lie outside what the file system can store.
  tree->mutable_element(d).modified_time = 1ull << 63;
  tree->AddStream(d, u"inside", "x");
  Id s = tree->AddStream(kRoot, u"s", "y");
  tree->mutable_element(s).creation_time = ~0ull;
  // The directory's message has no "Ignoring" suffix and the file's does. In both cases the
  // contents are still unpacked.
  EXPECT_EQ("\tD: " + kZero + "Created (directory)\n" +
                "Could not set the creation, last modification or last access time\n" + "\t\tinside: " + kZero +
                "Created (file)\n" + "\ts: " + kZero + "Created (file)\n" +
                "Could not set the creation, last modification or last access time - Ignoring & continuing\n",
            Walk(tree));
  EXPECT_EQ("D/\nD/inside=x\ns=y\n", Snapshot(out_));
}

TEST_F(WalkStorageTest, StorageInsideItselfStopsAtTheDepthLimit) {
  auto tree = std::make_shared<FakeStorageTree>();
  Id loop = tree->AddStorage(kRoot, u"L");
  // L contains itself, so each level finds L again. Starting from depth 1, levels 1 to 1024 are
  // each created, and entering fails at the 1024th, where depth is 1024.
  tree->Link(loop, loop);
  std::string listing = Walk(tree);
  const std::string enter_failed = "Could not enter (directory) - Ignoring & continuing\n";
  ASSERT_GE(listing.size(), enter_failed.size());
  EXPECT_EQ(enter_failed, listing.substr(listing.size() - enter_failed.size()));
  // One listing line per level down to the limit, each created.
  size_t created = 0;
  for (size_t at = listing.find("Created (directory)\n"); at != std::string::npos;
       at = listing.find("Created (directory)\n", at + 1))
    ++created;
  EXPECT_EQ(1024u, created);
}

TEST_F(WalkStorageTest, LinksInTheOutputTreeAreNotFollowed) {
  ASSERT_EQ(0, mkdir(dir_.Join("outside").c_str(), 0777));
  testing_support::WriteFile(dir_.Join("outside/secret"), "keep");
  // Both links point outside out_, at a directory and at a file that must not change.
  ASSERT_EQ(0, symlink("../outside", (out_ + "/dirlink").c_str()));
  ASSERT_EQ(0, symlink("../outside/secret", (out_ + "/filelink").c_str()));
  auto tree = std::make_shared<FakeStorageTree>();
  Id d = tree->AddStorage(kRoot, u"dirlink");
  tree->AddStream(d, u"secret", "overwritten");
  tree->AddStream(kRoot, u"filelink", "overwritten");
  // COM initialised in the starting directory, as the program does.
  const std::string before = CurrentDirectory();
  // COM is initialised while dir_ is current, as the program does, and uninitialised before the
  // test leaves dir_.
  ASSERT_EQ(0, chdir(dir_.path().c_str()));
  CoInitialize(nullptr);
  std::string listing = Walk(tree);
  CoUninitialize();
  ASSERT_EQ(0, chdir(before.c_str()));
  EXPECT_EQ("\tdirlink: " + kZero + "Could not create (directory) - Ignoring & continuing\n" + "\tfilelink: " +
                kZero + "Could not create (file) - Ignoring & continuing\n",
            listing);
  // The link's target keeps its bytes, so neither link was written through.
  EXPECT_EQ("keep", ReadFile(dir_.Join("outside/secret")));
  EXPECT_EQ("dirlink@\nfilelink@\n", Snapshot(out_));
}

// Lives on the stack: AddRef and Release do nothing, so WalkRoot's Release leaves it alone.
class NoEnumeration : public IStorage {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OpenStream(const OLECHAR*, void*, DWORD, DWORD, IStream**) override { return E_NOTIMPL; }
  HRESULT OpenStorage(const OLECHAR*, IStorage*, DWORD, SNB, DWORD, IStorage**) override { return E_NOTIMPL; }
  // Fails and gives no enumerator.
  HRESULT EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** e) override {
    *e = nullptr;
    return STG_E_INSUFFICIENTMEMORY;
  }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
};

TEST_F(WalkStorageTest, StorageThatCannotBeEnumerated) {
  NoEnumeration storage;
  // The walker prints only this line and makes nothing.
  EXPECT_EQ("Could not enumerate elements - Ignoring & continuing\n", WalkRoot(&storage));
  EXPECT_EQ("", Snapshot(out_));
}

TEST(CleanFileNameTest, ReplacesControlHighAndSixCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case kCases[] = {
      {"plain.txt", "plain.txt"},
      {"\x01\x1F\x20\x7F", "..\x20\x7F"},
      {"\x80\xA0\xE9\xFF", "...."},
      {"<>|/\\\"", "......"},
      {":*? ", ":*? "},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    std::string name = c.in;
    CleanFileName(name.data());
    EXPECT_EQ(c.out, name);
  }
}

}  // namespace
