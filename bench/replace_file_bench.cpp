// Three ways to put new bytes under the name of an existing file, timed on a
// tree of files like a large compound file's output (default 3,400 files of
// 64 KiB, written in 64 KiB pieces, closed after each):
//   truncate: open the old file with O_TRUNC and write into it;
//   rename:   create a temporary name beside it, rename it over the old
//             name, then write (what the output tree's file creation does);
//   unlink:   remove the old name, create it again, then write.
// The ways alternate, round by round, over the same files, each after a
// sync; the median of each is printed. On ext4 with auto_da_alloc, closing a file that was
// truncated starts the writeback of its new data, which the other two do not.
//
// Usage: replace_file_bench DIR [FILES [KIB [ROUNDS]]]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what, const std::string& path) {
  if (ok) return;
  std::perror((std::string(what) + " " + path).c_str());
  std::exit(1);
}

void WriteAll(int fd, const std::vector<char>& data, const std::string& path) {
  Check(write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()), "write", path);
  Check(close(fd) == 0, "close", path);
}

int ByTruncate(const std::string& path) { return open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC); }

int ByRename(const std::string& path) {
  const std::string temporary = path + ".~new";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  Check(fd >= 0 && rename(temporary.c_str(), path.c_str()) == 0, "rename", path);
  return fd;
}

int ByUnlink(const std::string& path) {
  Check(unlink(path.c_str()) == 0, "unlink", path);
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [FILES [KIB [ROUNDS]]]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int files = argc > 2 ? std::atoi(argv[2]) : 3400;
  const size_t kib = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 64;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 9;
  std::vector<char> data(kib * 1024, 'x');
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    paths.push_back(dir + "/f" + std::to_string(i));
    WriteAll(open(paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), data, paths.back());
  }
  struct Way {
    const char* name;
    int (*open_new)(const std::string&);
    std::vector<double> seconds;
  } ways[] = {{"truncate", ByTruncate, {}}, {"rename", ByRename, {}}, {"unlink", ByUnlink, {}}};
  // Each way frees the blocks the way before it wrote, and truncating makes
  // ext4 start writing them out on close: a sync (untimed) before each way
  // keeps one way from waiting for another's writeback.
  for (int round = 0; round < rounds; ++round) {
    for (Way& way : ways) {
      sync();
      const auto start = std::chrono::steady_clock::now();
      for (const std::string& path : paths) {
        const int fd = way.open_new(path);
        Check(fd >= 0, way.name, path);
        WriteAll(fd, data, path);
      }
      way.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  for (Way& way : ways) {
    std::sort(way.seconds.begin(), way.seconds.end());
    std::printf("%-8s median %.3f s (min %.3f, max %.3f) for %d files of %zu KiB\n", way.name,
                way.seconds[way.seconds.size() / 2], way.seconds.front(), way.seconds.back(), files, kib);
  }
  for (const std::string& path : paths) unlink(path.c_str());
  return 0;
}
