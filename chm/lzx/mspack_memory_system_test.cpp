// The in-memory mspack_system keeps the contract mspack.h documents: reads
// are short only at the end of the input, seeks outside the input fail,
// writes stop at the buffer's end, and only the two known names open.
#include "chm/lzx/mspack_memory_system.h"

#include <gtest/gtest.h>

namespace chm {
namespace {

TEST(MspackMemorySystem, InputAndOutputFiles) {
  MspackMemorySystem memory(std::make_shared<container::MemorySource>("0123456789"));
  mspack_system* sys = memory.system();
  ASSERT_TRUE(MspackMemorySystem::SelfTest());

  EXPECT_EQ(nullptr, sys->open(sys, "other", MSPACK_SYS_OPEN_READ));
  EXPECT_EQ(nullptr, sys->open(sys, MspackMemorySystem::kInputName, MSPACK_SYS_OPEN_WRITE));
  EXPECT_EQ(nullptr, sys->open(sys, MspackMemorySystem::kOutputName, MSPACK_SYS_OPEN_READ));
  EXPECT_EQ(nullptr, sys->open(sys, nullptr, MSPACK_SYS_OPEN_READ));

  mspack_file* in = sys->open(sys, MspackMemorySystem::kInputName, MSPACK_SYS_OPEN_READ);
  ASSERT_NE(nullptr, in);
  struct SeekCase {
    const char* what;
    off_t offset;
    int mode;
    int result;
    off_t position;  // after the call
  };
  const SeekCase kSeeks[] = {
      {"start", 3, MSPACK_SYS_SEEK_START, 0, 3},
      {"forward", 2, MSPACK_SYS_SEEK_CUR, 0, 5},
      {"back", -5, MSPACK_SYS_SEEK_CUR, 0, 0},
      {"before the start", -1, MSPACK_SYS_SEEK_CUR, 1, 0},
      {"the end", 0, MSPACK_SYS_SEEK_END, 0, 10},
      {"past the end", 1, MSPACK_SYS_SEEK_END, 1, 10},
      {"far past the end", off_t{1} << 62, MSPACK_SYS_SEEK_START, 1, 10},
      {"unknown mode", 0, 7, 1, 10},
      {"from the end", -4, MSPACK_SYS_SEEK_END, 0, 6},
  };
  for (const SeekCase& c : kSeeks) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, sys->seek(in, c.offset, c.mode));
    EXPECT_EQ(c.position, sys->tell(in));
  }
  char buf[8] = {};
  EXPECT_EQ(4, sys->read(in, buf, 8));  // short only at the end
  EXPECT_EQ("6789", std::string(buf, 4));
  EXPECT_EQ(0, sys->read(in, buf, 8));
  EXPECT_EQ(-1, sys->read(in, buf, -1));
  EXPECT_EQ(-1, sys->write(in, buf, 1));

  char out[5] = {};
  memory.SetOutput(out, sizeof out);
  mspack_file* o = sys->open(sys, MspackMemorySystem::kOutputName, MSPACK_SYS_OPEN_WRITE);
  ASSERT_NE(nullptr, o);
  char abc[] = "abc";
  EXPECT_EQ(3, sys->write(o, abc, 3));
  EXPECT_EQ(2, sys->write(o, abc, 3));  // cut at the buffer's end
  EXPECT_EQ(0, sys->write(o, abc, 3));
  EXPECT_EQ("abcab", std::string(out, 5));
  EXPECT_EQ(5u, memory.output_written());
  EXPECT_EQ(-1, sys->read(o, buf, 1));
  EXPECT_NE(0, sys->seek(o, 0, MSPACK_SYS_SEEK_START));
  sys->close(o);
  sys->close(in);
}

}  // namespace
}  // namespace chm
