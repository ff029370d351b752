// Section 1 when memory runs short: with a replacement of the global
// operator new, each request that the opening makes (its layout, the plan,
// the store, the scheduler's tables), then each that the first reads make
// (the LZX decoder's window, tables and compressed bytes, the store's
// memory), is refused in turn. Whichever is refused, nothing throws: the
// opening gives no section, with its message, so that the file's other
// files stay readable, or a section that reads every byte as it should; a
// read gives its bytes or says that memory ran short, and the next reads
// give every byte.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "chm/chm_directory.h"
#include "chm/chm_headers.h"
#include "chm/section1/lzx_section.h"
#include "chm/section1/memory_messages.h"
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

// A section of some 670 KB in 12 files, with what opening it takes.
struct Fixture {
  std::vector<testing_support::FileSpec> files;
  std::shared_ptr<container::MemorySource> source;
  ItsfHeader itsf;
  ItspHeader itsp;
  std::vector<DirectoryEntry> entries;
  std::vector<ByteRange> claims;  // the files', in order
};

Fixture MakeFixture() {
  Fixture f;
  for (int i = 0; i < 12; ++i)
    f.files.push_back({"/f" + std::to_string(i), std::string(5000 + i * 9000, static_cast<char>('a' + i))});
  f.source = std::make_shared<container::MemorySource>(testing_support::BuildLzxChm(f.files).chm.bytes);
  std::string error;
  EXPECT_TRUE(ReadItsfHeader(*f.source, &f.itsf, &error) && ReadItspHeader(*f.source, f.itsf, &f.itsp, &error) &&
              ReadDirectory(*f.source, f.itsp, &f.entries, &error))
      << error;
  for (const DirectoryEntry& e : f.entries)
    if (e.section == 1 && e.length > 0) f.claims.push_back({e.offset, e.offset + e.length});
  EXPECT_EQ(f.files.size(), f.claims.size());
  return f;
}

TEST(LzxSectionMemory, EachRefusedRequestOfTheOpeningGivesNoSectionOrAWholeOne) {
  const Fixture fx = MakeFixture();
  ASSERT_FALSE(HasFailure());
  const std::vector<testing_support::FileSpec>& files = fx.files;
  const auto& [source, itsf, entries, claims] = std::tie(fx.source, fx.itsf, fx.entries, fx.claims);
  std::string error;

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

TEST(LzxSectionMemory, EachRefusedRequestOfTheReadsGivesTheBytesOrAShortage) {
  const Fixture fx = MakeFixture();
  ASSERT_FALSE(HasFailure());
  const std::vector<testing_support::FileSpec>& files = fx.files;
  const auto& [source, itsf, entries, claims] = std::tie(fx.source, fx.itsf, fx.entries, fx.claims);
  std::string error;
  // Every file read into buffers made beforehand (no request of the test's
  // own among the reads'); false when a read threw. Then each read gave the
  // file's bytes, or its message goes to `errors`.
  struct Reads {
    std::vector<std::string> bytes, messages;
    std::vector<char> ok;
  };
  auto prepare = [&] {
    Reads r{std::vector<std::string>(files.size()), std::vector<std::string>(files.size()),
            std::vector<char>(files.size(), 0)};
    for (size_t i = 0; i < files.size(); ++i) {
      r.bytes[i].assign(files[i].data.size(), '\0');
      r.messages[i].reserve(128);
    }
    return r;
  };
  auto read_all = [&](LzxSection* section, Reads* r) {
    try {
      for (size_t i = 0; i < files.size(); ++i) {
        size_t delivered = 0;
        r->ok[i] = section->Read(claims[i].begin, r->bytes[i].data(), r->bytes[i].size(), &delivered, &r->messages[i]);
      }
    } catch (...) {
      return false;
    }
    return true;
  };
  auto check = [&](const Reads& r, std::vector<std::string>* errors) {
    for (size_t i = 0; i < files.size(); ++i) {
      if (!r.ok[i]) errors->push_back(r.messages[i]);
      EXPECT_TRUE(!r.ok[i] || r.bytes[i] == files[i].data) << files[i].name;
    }
  };
  // A section opened whole, its files read with request `fail_at` refused,
  // then read again with none refused: a chunk whose decoding ran out of
  // memory stays so (batch_scheduler.h), one that got no decoder is
  // decoded now. Returns the requests the first reads made.
  auto read = [&](long fail_at, long* requests, std::vector<std::string>* errors) {
    ChmOptions options;
    options.decoders = 1;  // no thread: every request is the reader's
    options.memory_budget = 64u << 10;  // most bytes decoded again as they are read
    std::unique_ptr<LzxSection> section = LzxSection::Open(source, itsf, entries, claims, std::move(options), &error);
    if (section == nullptr) {
      ADD_FAILURE() << error;
      return true;
    }
    Reads first = prepare(), again = prepare();
    testing_support::RefuseNewRequestAt(fail_at);
    const bool first_ok = read_all(section.get(), &first);
    *requests = testing_support::StopRefusingNew();
    if (!first_ok || !read_all(section.get(), &again)) return false;
    check(first, errors);
    check(again, errors);
    return true;
  };
  long whole = 0;
  std::vector<std::string> errors;
  ASSERT_TRUE(read(-1, &whole, &errors));
  ASSERT_TRUE(errors.empty()) << errors.front();
  ASSERT_GT(whole, 5) << "the replacement operator new counts nothing";
  bool no_decoder = false, short_while_decoding = false;
  for (long n = 1; n <= whole; ++n) {
    SCOPED_TRACE("request " + std::to_string(n) + " of " + std::to_string(whole) + " refused");
    long requests = 0;
    errors.clear();
    ASSERT_TRUE(read(n, &requests, &errors)) << "a read threw";
    for (const std::string& e : errors) {
      const bool for_decoder = e == kNoMemoryForDecoder;
      const bool while_decoding = e.find("out of memory while decoding") != std::string::npos;
      EXPECT_TRUE(for_decoder || while_decoding) << e;
      no_decoder = no_decoder || for_decoder;
      short_while_decoding = short_while_decoding || while_decoding;
    }
  }
  // The refusals reach the decoder's own allocations: those New makes, and
  // its buffer for compressed bytes, which grows as it decodes.
  EXPECT_TRUE(no_decoder);
  EXPECT_TRUE(short_while_decoding);
}

}  // namespace
}  // namespace chm
