// The file and directory services of the POSIX stand-in: the platform's
// results and error codes, times, and the symbolic-link rules that keep
// element names inside the output tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/win32_stand_in/com.h"
#include "platform/win32_stand_in/kernel32.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::FileExists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Makes `path` the current directory for the scope.
class InDirectory {
 public:
  // getcwd with a null buffer returns storage from malloc, so the path is copied into the string
  // and freed. The destructor changes back, so each test leaves the process where it found it even
  // after its own chdir calls.
  explicit InDirectory(const std::string& path) {
    char* saved = getcwd(nullptr, 0);
    saved_ = saved;
    free(saved);
    EXPECT_EQ(0, chdir(path.c_str()));
  }
  ~InDirectory() { EXPECT_EQ(0, chdir(saved_.c_str())); }

 private:
  std::string saved_;
};

// FILETIME takes the low DWORD first, then the high one.
FILETIME FileTimeOf(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// 2001-09-09 01:46:40.1234567 UTC as a FILETIME, and its POSIX form.
constexpr uint64_t kSomeTime = 116444736000000000ull + 1000000000ull * 10000000ull + 1234567;
// kSomeTime minus the Unix epoch is 10^9 * 10^7 + 1234567 ticks: 10^9 seconds, and 1234567 * 100 =
// 123456700 ns.
constexpr time_t kSomeSeconds = 1000000000;
constexpr long kSomeNanoseconds = 123456700;

// COM is not initialised here, so every slash-free name counts as an element name. Expected
// traces: EEXIST becomes ERROR_ALREADY_EXISTS, ENOENT on "missing/d" becomes ERROR_PATH_NOT_FOUND,
// ENOTEMPTY becomes ERROR_DIR_NOT_EMPTY, ENOTDIR on "d/f" becomes ERROR_DIRECTORY, and ENOENT on
// "nothing" becomes ERROR_FILE_NOT_FOUND.
TEST(Kernel32Test, DirectoriesAreCreatedRemovedAndEntered) {
  TempDir dir;
  InDirectory in(dir.path());
  EXPECT_TRUE(CreateDirectoryA("d", nullptr));
  // Cleared so that the next check sees this failure's code and not a leftover.
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryA("d", nullptr));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_FALSE(CreateDirectoryA("missing/d", nullptr));
  EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());

  WriteFile(dir.Join("d/f"), "x");
  EXPECT_FALSE(RemoveDirectoryA("d"));
  EXPECT_EQ(ERROR_DIR_NOT_EMPTY, GetLastError());
  EXPECT_FALSE(SetCurrentDirectoryA("d/f"));
  EXPECT_EQ(ERROR_DIRECTORY, GetLastError());
  EXPECT_FALSE(SetCurrentDirectoryA("nothing"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

  EXPECT_TRUE(SetCurrentDirectoryA("d"));
  EXPECT_TRUE(FileExists("f"));
  EXPECT_TRUE(SetCurrentDirectoryA(".."));
  EXPECT_TRUE(CreateDirectoryA("e", nullptr));
  EXPECT_TRUE(RemoveDirectoryA("e"));
  EXPECT_FALSE(FileExists(dir.Join("e")));
}

// With no buffer the result is the length plus one for the terminator. A fitting buffer gets the
// length without it. A buffer one byte short gets the needed size again.
TEST(Kernel32Test, CurrentDirectoryIsReportedWithThePlatformsSizes) {
  TempDir dir;
  InDirectory in(dir.path());
  char* real = getcwd(nullptr, 0);
  const std::string expected = real;
  free(real);
  const DWORD needed = GetCurrentDirectoryA(0, nullptr);
  EXPECT_EQ(expected.size() + 1, needed);
  std::string buffer(needed, 'x');
  EXPECT_EQ(expected.size(), GetCurrentDirectoryA(needed, buffer.data()));
  EXPECT_EQ(expected, buffer.c_str());
  EXPECT_EQ(needed, GetCurrentDirectoryA(needed - 1, buffer.data()));
}

TEST(Kernel32Test, CreateAlwaysCreatesOrTruncates) {
  TempDir dir;
  InDirectory in(dir.path());
  HANDLE file = CreateFileA("f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(ERROR_SUCCESS, GetLastError());
  // Preset to 99 so the check proves WriteFile stores the count; the zero-length write with a null
  // buffer must also succeed and store 0.
  DWORD written = 99;
  EXPECT_TRUE(::WriteFile(file, "hello world", 11, &written, nullptr));
  EXPECT_EQ(11u, written);
  EXPECT_TRUE(::WriteFile(file, nullptr, 0, &written, nullptr));
  EXPECT_EQ(0u, written);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ("hello world", ReadFile(dir.Join("f")));

  // Writes `bytes` into the existing file `name` through CreateFileA.
  const auto write_again = [&](const char* name, const std::string& bytes) {
    HANDLE again = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, again);
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_TRUE(::WriteFile(again, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_TRUE(CloseHandle(again));
  };
  write_again("f", "bye");
  EXPECT_EQ("bye", ReadFile(dir.Join("f")));

  // An existing file is replaced, not written into: its other name keeps
  // the old bytes, and no temporary name is left.
  ASSERT_EQ(0, link("f", "g"));
  write_again("f", "new");
  EXPECT_EQ("new", ReadFile(dir.Join("f")));
  EXPECT_EQ("bye", ReadFile(dir.Join("g")));
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));

  // A directory, or a FIFO (which must not block the open), is no file.
  ASSERT_TRUE(CreateDirectoryA("d", nullptr));
  // For "d", O_EXCL fails with EEXIST and ReplaceRegularFile refuses a non-regular entry with
  // EACCES, giving ERROR_ACCESS_DENIED. The FIFO takes the same path: the EEXIST comes before
  // anything would wait for a reader.
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA("d", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  ASSERT_EQ(0, mkfifo("p", 0666));
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA("p", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateFileA("missing/f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  // CloseHandle gives ERROR_INVALID_HANDLE when FdFromHandle yields no descriptor.
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

// The creation time is checked but not applied. The zero access time is UTIME_OMIT, so atime keeps
// the creation moment and differs from kSomeSeconds.
TEST(Kernel32Test, FileTimesAreSetAndZeroLeavesThemAlone) {
  TempDir dir;
  InDirectory in(dir.path());
  HANDLE file = CreateFileA("f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  const FILETIME some = FileTimeOf(kSomeTime);
  const FILETIME zero = FileTimeOf(0);
  EXPECT_TRUE(SetFileTime(file, &some, &zero, &some));
  struct stat st;
  ASSERT_EQ(0, stat("f", &st));
  EXPECT_EQ(kSomeSeconds, st.st_mtim.tv_sec);
  EXPECT_EQ(kSomeNanoseconds, st.st_mtim.tv_nsec);
  EXPECT_NE(kSomeSeconds, st.st_atim.tv_sec);

  // 15000000 ticks before the epoch is -1.5 s. ToTimespec gets seconds -1 and rest -5000000, then
  // borrows to -2 s and 5000000 * 100 = 500000000 ns. The null write time leaves mtime alone.
  const FILETIME before_unix = FileTimeOf(116444736000000000ull - 15000000);  // 1969-12-31 23:59:58.5
  EXPECT_TRUE(SetFileTime(file, nullptr, &before_unix, nullptr));
  ASSERT_EQ(0, stat("f", &st));
  EXPECT_EQ(-2, st.st_atim.tv_sec);
  EXPECT_EQ(500000000, st.st_atim.tv_nsec);
  EXPECT_EQ(kSomeSeconds, st.st_mtim.tv_sec);

  // A set top bit makes ToTimespec fail before futimens runs, so neither time changes.
  const FILETIME invalid = FileTimeOf(1ull << 63);
  EXPECT_FALSE(SetFileTime(file, nullptr, nullptr, &invalid));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_TRUE(CloseHandle(file));
}

TEST(Kernel32Test, DirectoryOpenedForItsTimes) {
  TempDir dir;
  InDirectory in(dir.path());
  ASSERT_TRUE(CreateDirectoryA("d", nullptr));
  // OPEN_EXISTING with FILE_FLAG_BACKUP_SEMANTICS opens the directory read-only, which is enough
  // for futimens by its owner.
  HANDLE handle = CreateFileA("d", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  const FILETIME some = FileTimeOf(kSomeTime);
  EXPECT_TRUE(SetFileTime(handle, nullptr, &some, &some));
  EXPECT_TRUE(CloseHandle(handle));
  struct stat st;
  ASSERT_EQ(0, stat("d", &st));
  EXPECT_EQ(kSomeSeconds, st.st_mtim.tv_sec);
  EXPECT_EQ(kSomeSeconds, st.st_atim.tv_sec);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("missing", FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

// Every name here lacks a slash, so each is an element name opened with O_NOFOLLOW but otherwise
// passed to open and mkdir byte for byte.
TEST(Kernel32Test, ElementNamesAreUsedAsGiven) {
  TempDir dir;
  InDirectory in(dir.path());  // not the starting directory: element names
  // POSIX file names may hold any byte but the slash: characters that
  // Windows refuses, and trailing dots and spaces, are kept.
  const char* const kNames[] = {"plain", "x.", "y . .", "what?", "st*r", "a<b", "a\\b", "q\"", "tab\t", "...", " "};
  ASSERT_EQ(0, mkdir(dir.Join("dirs").c_str(), 0777));
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    EXPECT_TRUE(FileExists(dir.Join(name)));
    // Scoped to one iteration: the directory of each name is made under "dirs" so it does not
    // collide with the file just made, and the destructor returns to dir.
    InDirectory in_dirs(dir.Join("dirs"));
    EXPECT_TRUE(CreateDirectoryA(name, nullptr));
    EXPECT_TRUE(FileExists(dir.Join(std::string("dirs/") + name)));
  }
  // Entering and climbing use the same names.
  ASSERT_TRUE(CreateDirectoryA("su?", nullptr));
  EXPECT_TRUE(SetCurrentDirectoryA("su?"));
  EXPECT_TRUE(SetCurrentDirectoryA(".."));
  // Fails because no "sub." exists: names are matched exactly.
  EXPECT_FALSE(SetCurrentDirectoryA("sub."));
}

// An output tree beside a directory "outside" that holds a file; the tree
// holds links to both. Names used inside the tree never go through a link;
// the same names used from the starting directory (where COM was
// initialised) or paths with a slash are the user's and follow links.
class SymbolicLinkTest : public ::testing::Test {
 protected:
  // tree/dirlink leads to the directory outside, tree/filelink to outside/secret, and
  // tree/dangling to outside/new, which does not exist.
  void SetUp() override {
    ASSERT_EQ(0, mkdir(dir_.Join("outside").c_str(), 0777));
    WriteFile(dir_.Join("outside/secret"), "keep");
    ASSERT_EQ(0, mkdir(dir_.Join("tree").c_str(), 0777));
    ASSERT_EQ(0, symlink("../outside", dir_.Join("tree/dirlink").c_str()));
    ASSERT_EQ(0, symlink("../outside/secret", dir_.Join("tree/filelink").c_str()));
    ASSERT_EQ(0, symlink("../outside/new", dir_.Join("tree/dangling").c_str()));
  }

  // Shows nothing was written or created through a link and that both links are still links, not
  // replaced by a file.
  void ExpectOutsideUntouched() {
    EXPECT_EQ("keep", ReadFile(dir_.Join("outside/secret")));
    EXPECT_FALSE(FileExists(dir_.Join("outside/new")));
    struct stat st;
    EXPECT_EQ(0, lstat(dir_.Join("tree/dirlink").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(0, lstat(dir_.Join("tree/filelink").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }

  TempDir dir_;
};

// CoInitialize in dir_ remembers dir_ as the start, so inside tree the names are element names.
// CreateDirectoryA sees the link and reports ERROR_CANT_RESOLVE_FILENAME instead of
// ERROR_ALREADY_EXISTS. SetCurrentDirectoryA and the times open fail under O_NOFOLLOW. For both
// file links, O_EXCL fails with EEXIST (a dangling link too), and ReplaceRegularFile's fstatat
// without following finds a link and returns ELOOP.
TEST_F(SymbolicLinkTest, ElementNamesInTheTreeNeverFollowALink) {
  InDirectory start(dir_.path());
  CoInitialize(nullptr);
  {
    InDirectory in(dir_.Join("tree"));
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryA("dirlink", nullptr));
    EXPECT_NE(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_FALSE(SetCurrentDirectoryA("dirlink"));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA("dirlink", FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    for (const char* name : {"filelink", "dangling"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(INVALID_HANDLE_VALUE,
                CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    // Climbing back is always possible.
    EXPECT_TRUE(SetCurrentDirectoryA(".."));
    EXPECT_TRUE(SetCurrentDirectoryA("tree"));
  }
  // Forgets the start so later tests see no remembered directory.
  CoUninitialize();
  ExpectOutsideUntouched();
}

// Here tree itself is the start, so "dirlink" is the user's name: EEXIST gives
// ERROR_ALREADY_EXISTS with no link check, and chdir follows the link.
TEST_F(SymbolicLinkTest, TheUsersPathsFollowLinks) {
  InDirectory start(dir_.Join("tree"));
  CoInitialize(nullptr);
  SetLastError(0);
  EXPECT_FALSE(CreateDirectoryA("dirlink", nullptr));
  EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_TRUE(SetCurrentDirectoryA("dirlink"));
  EXPECT_TRUE(FileExists("secret"));
  // Paths with a slash are always the user's, so the absolute path and "../tree/dirlink" resolve
  // through links even while the current directory is not the start.
  EXPECT_TRUE(SetCurrentDirectoryA(dir_.Join("tree").c_str()));
  EXPECT_TRUE(SetCurrentDirectoryA("../tree/dirlink"));
  EXPECT_TRUE(FileExists("secret"));
  EXPECT_TRUE(SetCurrentDirectoryA(dir_.Join("tree").c_str()));
  CoUninitialize();
}

}  // namespace
