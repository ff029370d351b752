// Opening section 1 when memory runs short: with a replacement of the global
// operator new, each request that the opening makes (its layout, the plan,
// the store, the scheduler's tables) is refused in turn. Whichever is
// refused, the opening throws nothing: it gives no section, with its
// message, so that the file's other files stay readable, or a section that
// reads every byte as it should.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "chm/chm_directory.h"
#include "chm/chm_headers.h"
#include "chm/section1/lzx_section.h"
#include "tests/chm_builder.h"
#include "tests/refused_new.h"

namespace chm {
namespace {

// What one opening with request `fail_at` refused gave.
struct Opened {
  bool threw = false;
  std::unique_ptr<LzxSection> section;
  std::string error;
  long requests = 0;
};

TEST(LzxSectionMemory, EachRefusedRequestOfTheOpeningGivesNoSectionOrAWholeOne) {
  std::vector<testing_support::FileSpec> files;
  for (int i = 0; i < 12; ++i)
    files.push_back({"/f" + std::to_string(i), std::string(5000 + i * 9000, static_cast<char>('a' + i))});
  const testing_support::BuiltLzxChm built = testing_support::BuildLzxChm(files);
  auto source = std::make_shared<container::MemorySource>(built.chm.bytes);
  ItsfHeader itsf;
  ItspHeader itsp;
  std::vector<DirectoryEntry> entries;
  std::string error;
  ASSERT_TRUE(ReadItsfHeader(*source, &itsf, &error) && ReadItspHeader(*source, itsf, &itsp, &error) &&
              ReadDirectory(*source, itsp, &entries, &error))
      << error;
  std::vector<ByteRange> claims;
  for (const DirectoryEntry& e : entries)
    if (e.section == 1 && e.length > 0) claims.push_back({e.offset, e.offset + e.length});
  ASSERT_EQ(files.size(), claims.size());

  auto open = [&](long fail_at) {
    ChmOptions options;
    options.decoders = 1;  // no thread: every request is the caller's
    options.batch_target = 1;
    std::vector<ByteRange> claims_copy = claims;
    Opened o;
    o.error.reserve(64);
    testing_support::RefuseNewRequestAt(fail_at);
    try {
      o.section = LzxSection::Open(source, itsf, entries, std::move(claims_copy), std::move(options), &o.error);
    } catch (const std::bad_alloc&) {
      o.threw = true;
    }
    o.requests = testing_support::StopRefusingNew();
    return o;
  };
  const Opened whole = open(-1);
  ASSERT_NE(nullptr, whole.section) << whole.error;
  ASSERT_GT(whole.requests, 5) << "the replacement operator new counts nothing";
  long refused = 0;
  for (long n = 1; n <= whole.requests; ++n) {
    SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(whole.requests) + " refused");
    Opened got = open(n);
    ASSERT_FALSE(got.threw) << "the opening threw";
    if (got.section == nullptr) {
      EXPECT_EQ("section 1: out of memory", got.error);
      ++refused;
      continue;
    }
    for (size_t i = 0; i < files.size(); ++i) {
      std::string bytes(files[i].data.size(), '\0');
      size_t delivered = 0;
      EXPECT_TRUE(got.section->Read(claims[i].begin, bytes.data(), bytes.size(), &delivered, &error)) << error;
      EXPECT_EQ(files[i].data, bytes) << files[i].name;
    }
  }
  // The refusals reach the opening's own allocations.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace chm
