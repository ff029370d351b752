// stgunpack when memory runs short: the built program under a limit on its
// address space, and the driver in-process with a replacement of the global
// operator new that refuses one request. Whatever the shortage, the run
// ends with status 0, every argument has its listing line, and every file
// of the output tree is either whole (the bytes of a run with no limit) or
// reported in the listing, as is every element that is missing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "stgunpack/seams.h"
#include "stgunpack/stgunpack.h"
#include "tests/cfb_writer.h"
#include "tests/chm_builder.h"
#include "tests/refused_new.h"
#include "tests/stgunpack_test_util.h"
#include "tests/temp_dir.h"

namespace {

using testing_support::CfbWriter;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// The files of the tests, written into a scratch directory.
struct Inputs {
  TempDir dir;
  std::vector<std::string> names;
  void Add(const std::string& name, const std::string& bytes) {
    WriteFile(dir.Join(name), bytes);
    names.push_back(name);
  }
};

// A compound file with a 6 MB stream and small ones beside it and below it.
std::string LargeStreamCompoundFile() {
  CfbWriter writer;
  const uint32_t dir = writer.AddStorage(CfbWriter::kRoot, u"Dir");
  for (unsigned i = 0; i < 8; ++i)
    writer.AddStream(dir, u"Small" + std::u16string(1, u'0' + i), testing_support::PatternBytes(3000 + i * 500, i));
  writer.AddStream(CfbWriter::kRoot, u"Large", testing_support::PatternBytes(6u << 20, 9));
  writer.AddStream(CfbWriter::kRoot, u"Tail", testing_support::PatternBytes(100, 10));
  return writer.Build().bytes;
}

// A compiled-help file of 600 pages in three folders, 2 MB of section 1.
std::string ManyPagesChm() {
  std::vector<testing_support::FileSpec> files;
  for (int i = 0; i < 600; ++i) {
    std::string data = testing_support::PatternBytes(1000 + (i * 37) % 6000, static_cast<unsigned>(i));
    files.push_back({"/" + std::string(i % 3 == 0 ? "a" : i % 3 == 1 ? "b" : "c") + "/page" + std::to_string(i),
                     std::move(data)});
  }
  return testing_support::BuildLzxChm(files).chm.bytes;
}

// What one run left: its listing, status and output trees (file path below
// the scratch directory, and bytes).
struct Outcome {
  RunResult run;
  std::map<std::string, std::string> files;
};

Outcome Collect(RunResult run, const std::string& dir) {
  Outcome o{std::move(run), {}};
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().string().find(".Contents/") != std::string::npos)
      o.files[e.path().lexically_relative(dir).string()] = ReadFile(e.path().string());
  return o;
}

// The listing as paths ("x.cfb.Contents/Dir/Small0") with what was said of
// each: the argument's own line, then per element its class line's name and
// the lines that follow it.
std::map<std::string, std::string> ListingByPath(const std::string& listing, const std::vector<std::string>& args) {
  std::map<std::string, std::string> said;
  std::vector<std::string> path;
  std::string current;
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(at, end - at);
    at = end + 1;
    size_t depth = 0;
    while (depth < line.size() && line[depth] == '\t') ++depth;
    const size_t colon = line.find(": ", depth);
    bool element = false;
    if (depth == 0) {
      for (const std::string& a : args)
        if (line.compare(0, a.size() + 2, a + ": ") == 0) {
          path.assign(1, a + ".Contents");
          element = true;
        }
    } else if (colon != std::string::npos && line.compare(colon, 8, ": CLSID=") == 0 && depth <= path.size()) {
      path.resize(depth);
      path.push_back(line.substr(depth, colon - depth));
      element = true;
    }
    if (element) {
      current.clear();
      for (const std::string& p : path) current += (current.empty() ? "" : "/") + p;
      said[current] += line.substr(colon + 2) + "\n";
    } else if (!current.empty()) {
      said[current] += line + "\n";
    }
  }
  return said;
}

// Whether the listing reports a failure for `path` or a storage above it.
bool Reported(const std::map<std::string, std::string>& said, std::string path) {
  static const char* const kFine[] = {"CLSID=", "StgOpenStorage failed, trying chm version...CLSID=", "Created (",
                                      "Already exists ("};
  for (;;) {
    auto it = said.find(path);
    if (it != said.end()) {
      size_t at = 0;
      const std::string& lines = it->second;
      while (at < lines.size()) {
        const size_t end = lines.find('\n', at);
        bool fine = false;
        for (const char* f : kFine) fine = fine || lines.compare(at, std::strlen(f), f) == 0;
        if (!fine) return true;
        at = end + 1;
      }
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    path.resize(slash);
  }
}

// The promises of a run under a shortage, against a run without one.
void ExpectSound(const Outcome& got, const Outcome& whole, const std::vector<std::string>& args) {
  EXPECT_EQ(0, got.run.exit_code) << got.run.err;
  EXPECT_EQ(0, got.run.signal);
  for (const std::string& a : args)
    EXPECT_NE(std::string::npos, ("\n" + got.run.out).find("\n" + a + ": ")) << a << " has no listing line";
  const auto said = ListingByPath(got.run.out, args);
  for (const auto& [path, bytes] : whole.files) {
    auto it = got.files.find(path);
    if (it != got.files.end() && it->second == bytes) continue;
    EXPECT_TRUE(Reported(said, path)) << path << (it == got.files.end() ? " is missing" : " differs")
                                      << " and the listing does not say so:\n"
                                      << got.run.out;
  }
}

// Runs the built program on `inputs` with its address space limited to
// `limit` bytes (0: no limit), in a fresh copy of the inputs.
Outcome RunLimited(const Inputs& inputs, rlim_t limit) {
  TempDir dir;
  for (const std::string& n : inputs.names) WriteFile(dir.Join(n), ReadFile(inputs.dir.Join(n)));
  std::vector<std::string> argv = {STGUNPACK_PATH};
  argv.insert(argv.end(), inputs.names.begin(), inputs.names.end());
  RunResult run = testing_support::Run(argv, dir.path(), [limit] {
    if (limit == 0) return;
    const struct rlimit r = {limit, limit};
    setrlimit(RLIMIT_AS, &r);
  });
  return Collect(std::move(run), dir.path());
}

bool SameAs(const Outcome& a, const Outcome& b) { return a.run.out == b.run.out && a.files == b.files; }

// From the least limit at which the program reaches main (it writes its
// first listing line) up to where its run is whole, and on to 16 MB above
// the least (where decoder threads start, and may find no memory), in steps
// of 256 KB.
TEST(StgunpackMemory, EveryAddressSpaceLimitEndsWell) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const std::string cfb = LargeStreamCompoundFile(), chm = ManyPagesChm();
  const Case kCases[] = {
      {"a compound file with a large stream", {{"large.cfb", cfb}}},
      {"a compiled-help file with many pages", {{"pages.chm", chm}}},
      {"both in one run", {{"large.cfb", cfb}, {"pages.chm", chm}}},
  };
  constexpr rlim_t kStep = 256u << 10;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Inputs inputs;
    for (const auto& [name, bytes] : c.files) inputs.Add(name, bytes);
    const Outcome whole = RunLimited(inputs, 0);
    ASSERT_EQ(0, whole.run.exit_code);
    // The least limit that reaches main, to within one step.
    rlim_t low = kStep, high = 256u << 20;
    ASSERT_FALSE(RunLimited(inputs, high).run.out.empty());
    while (high - low > kStep) {
      const rlim_t mid = (low + high) / 2;
      (RunLimited(inputs, mid).run.out.empty() ? low : high) = mid;
    }
    rlim_t first_whole = 0;
    for (rlim_t limit = high; limit < high + (16u << 20) || first_whole == 0; limit += kStep) {
      SCOPED_TRACE("address space limit " + std::to_string(limit >> 10) + " KB");
      const Outcome got = RunLimited(inputs, limit);
      ExpectSound(got, whole, inputs.names);
      if (first_whole == 0 && SameAs(got, whole)) first_whole = limit;
      if (HasFailure()) break;
      ASSERT_LT(limit, high + (512u << 20)) << "no run was whole";
    }
    std::printf("%s: reaches main at %lu KB, first whole at %lu KB\n", c.what,
                static_cast<unsigned long>(high >> 10), static_cast<unsigned long>(first_whole >> 10));
  }
}

// The driver in-process on a small compound file and a small compiled-help
// file, with one decoder on the calling thread (the child may use one
// processor), so that request N is the same request in every run: each
// request in turn is refused.
TEST(StgunpackMemory, EachRefusedRequestEndsWell) {
  Inputs inputs;
  inputs.Add("nested.cfb", ReadFile(std::string(EXAMPLES_DIR) + "/nested.cfb"));
  inputs.Add("help.chm", ReadFile(std::string(EXAMPLES_DIR) + "/help.chm"));
  auto run = [&](long fail_at, long* requests) {
    TempDir dir;
    for (const std::string& n : inputs.names) WriteFile(dir.Join(n), ReadFile(inputs.dir.Join(n)));
    RunResult r = testing_support::RunInChild([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu() < 0 ? 0 : sched_getcpu(), &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0 || chdir(dir.path().c_str()) != 0) _exit(125);
      std::vector<char*> argv = {const_cast<char*>("stgunpack")};
      for (const std::string& n : inputs.names) argv.push_back(const_cast<char*>(n.c_str()));
      testing_support::RefuseNewRequestAt(fail_at);
      int status = 0;
      try {
        status = RunStgUnpack(static_cast<int>(argv.size()), argv.data());
      } catch (...) {
        status = 99;  // an exception out of the program: the process would end
      }
      const long made = testing_support::StopRefusingNew();
      std::fflush(stdout);
      std::fprintf(stderr, "requests=%ld\n", made);
      std::fflush(stderr);
      _exit(status);
    });
    if (requests != nullptr) std::sscanf(r.err.c_str(), "requests=%ld", requests);
    return Collect(std::move(r), dir.path());
  };
  long total = 0;
  const Outcome whole = run(-1, &total);
  ASSERT_EQ(0, whole.run.exit_code) << whole.run.err;
  ASSERT_GT(total, 100) << "the replacement operator new counts nothing";
  long differing = 0;
  for (long n = 1; n <= total && !HasFailure(); ++n) {
    SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(total) + " refused");
    const Outcome got = run(n, nullptr);
    ExpectSound(got, whole, inputs.names);
    differing += !SameAs(got, whole);
  }
  // Refusals reach the run (the count is of this run's requests).
  EXPECT_GT(differing, 0);
  std::printf("%ld requests, %ld refusals changed the run\n", total, differing);
}

}  // namespace
